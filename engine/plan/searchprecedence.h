#pragma once

#include "chainlist.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Containment;

// The containment order the local search keeps, by node (node k + 1 is order[k], node 0 the
// start): the contours around each node, the entries inside it, and the nodes related to so
// many that they keep their place. Each check says whether a move keeps every contour after
// the entries inside it, asking the chain as it stands which node comes first.
class SearchPrecedence {
public:
    // How far the runs of a swap are walked to check containment on them: the walks of
    // swaps that fail take the time.
    static constexpr std::int64_t farthestWalk = 1 << 10;

    // Nodes 0 .. nodes-1, none related, every one but the start free to move.
    void unrelated(std::size_t nodes) { fixed_.assign(nodes, 0); }
    // The containment of inside by nodes; a node related to very many keeps its place, as
    // each move would check them all.
    void relate(const Containment &inside, const std::vector<std::int32_t> &order);

    bool related() const { return !aroundStart_.empty(); }
    bool movable(std::int64_t v) const { return v > 0 && !fixed_[static_cast<std::size_t>(v)]; }
    // Whether a contour lies around node v or an entry inside it.
    bool relatesAny(std::size_t v) const
    {
        return related() &&
               (aroundStart_[v + 1] > aroundStart_[v] || withinStart_[v + 1] > withinStart_[v]);
    }

    // Whether the run may follow c: the contours around each of its nodes stay after it
    // and the entries inside each before; turned round, no two of its nodes related.
    bool mayMove(const ChainList &list, const std::int32_t *run, std::int64_t len, std::int32_t c,
                 bool turned) const
    {
        if (!related()) return true;
        const std::int32_t last = run[len - 1];
        const bool forward = after(list, c, last);
        for (std::int64_t i = 0; i < len; ++i) {
            const auto v = static_cast<std::size_t>(run[i]);
            for (std::int64_t k = aroundStart_[v]; k < aroundStart_[v + 1]; ++k) {
                const auto a = static_cast<std::int32_t>(around_[static_cast<std::size_t>(k)]);
                if (turned && !after(list, a, last)) return false;
                if (forward && !after(list, a, c)) return false;
            }
            if (!forward)
                for (std::int64_t k = withinStart_[v]; k < withinStart_[v + 1]; ++k) {
                    const auto w = static_cast<std::int32_t>(within_[static_cast<std::size_t>(k)]);
                    if (w != c && !after(list, c, w)) return false;
                }
        }
        return true;
    }

    // Whether the run b .. bEnd may follow the run c .. cEnd: no contour of the second
    // holds an entry of the first, and no fixed node moves. Only related chains have fixed
    // nodes; their runs are walked, up to a bound.
    bool maySwap(const ChainList &list, std::int32_t b, std::int32_t bEnd, std::int32_t c,
                 std::int32_t cEnd) const
    {
        if (!related()) return true;
        // Runs too long to walk fail anyway: most do, and their segments tell it at once.
        if (list.leastLength(c, cEnd, farthestWalk) + list.leastLength(b, bEnd, farthestWalk) >
            farthestWalk)
            return false;
        std::int64_t steps = 0;
        for (std::int32_t u = c;; u = list.next(u)) {
            if (!movable(u) || ++steps > farthestWalk) return false;
            if (u == cEnd) break;
        }
        for (std::int32_t u = b;; u = list.next(u)) {
            if (!movable(u) || ++steps > farthestWalk) return false;
            const auto v = static_cast<std::size_t>(u);
            for (std::int64_t k = aroundStart_[v]; k < aroundStart_[v + 1]; ++k) {
                const auto a = static_cast<std::int32_t>(around_[static_cast<std::size_t>(k)]);
                if (a == c || a == cEnd || (after(list, a, c) && after(list, cEnd, a)))
                    return false;
            }
            if (u == bEnd) break;
        }
        return true;
    }

    // Whether every contour around v lies after node last, on the linked chain.
    bool aroundAfter(const ChainList &list, std::int32_t v, std::int32_t last) const
    {
        const auto u = static_cast<std::size_t>(v);
        for (std::int64_t i = aroundStart_[u]; i < aroundStart_[u + 1]; ++i)
            if (!after(list, static_cast<std::int32_t>(around_[static_cast<std::size_t>(i)]), last))
                return false;
        return true;
    }

    // Whether the nodes of places from .. to may be turned round: no two of them related.
    // seq holds the node at each place, pos the place of each node.
    bool mayTurn(const std::int32_t *seq, const std::int32_t *pos, std::int64_t from,
                 std::int64_t to) const
    {
        if (!related()) return true;
        for (std::int64_t i = from; i <= to; ++i)
            if (!aroundAfterPlace(pos, seq[static_cast<std::size_t>(i)], to)) return false;
        return true;
    }

private:
    // Whether u comes after v on the chain.
    static bool after(const ChainList &list, std::int32_t u, std::int32_t v)
    {
        return list.before(v, u);
    }
    // Whether every contour around v lies after place last.
    bool aroundAfterPlace(const std::int32_t *pos, std::int64_t v, std::int64_t last) const
    {
        for (std::int64_t i = aroundStart_[static_cast<std::size_t>(v)];
             i < aroundStart_[static_cast<std::size_t>(v) + 1]; ++i)
            if (pos[static_cast<std::size_t>(around_[static_cast<std::size_t>(i)])] <= last)
                return false;
        return true;
    }

    std::vector<char> fixed_;
    // The contours around each node and the entries inside each, by node from its start.
    std::vector<std::int64_t> aroundStart_, around_, withinStart_, within_;
};
