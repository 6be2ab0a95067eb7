#include "localsearch.h"

#include "containment.h"
#include "entitytable.h"
#include "travel.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// Neighbours per point: more find few better moves and cost time.
constexpr std::size_t neighbours = 8;
// Runs moved by Or-opt, and the longest run a 2-opt move turns round.
constexpr std::int64_t longestRun = 3;
constexpr std::int64_t longestReversal = 32;
// How far, in places, a run may be carried: each place passed costs a move in memory.
constexpr std::int64_t farthestMove = 1 << 14;
constexpr std::int64_t farthestSwap = 1 << 16;

struct Point3 {
    double x, y, z;
};

struct Cloud {
    const std::vector<Point3> &pts;
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const
    {
        return d == 0 ? pts[i].x : d == 1 ? pts[i].y : pts[i].z;
    }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud,
                                                 3, std::uint32_t>;

// For each query point, the nearest points of the tree other than the query's own node.
std::vector<std::uint32_t> nearest(const std::vector<Point3> &tree,
                                   const std::vector<Point3> &queries, std::size_t own)
{
    Cloud cloud{tree};
    Tree index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    index.buildIndex();
    std::vector<std::uint32_t> result(queries.size() * neighbours, UINT32_MAX);
    const std::size_t want = std::min(tree.size(), neighbours + 1);
    std::vector<std::uint32_t> found(want);
    std::vector<double> dist(want);
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const double at[3] = {queries[q].x, queries[q].y, queries[q].z};
        const std::size_t n = index.knnSearch(at, want, found.data(), dist.data());
        std::size_t k = 0;
        for (std::size_t i = 0; i < n && k < neighbours; ++i)
            if (found[i] != q + own) result[q * neighbours + k++] = found[i];
    }
    return result;
}

class Search {
public:
    Search(const EntityTable &table, std::vector<std::int32_t> &order, const double (&start)[3],
           const Containment *inside)
        : m_(static_cast<std::int64_t>(order.size()))
    {
        // Node 0 is the start point, which has an exit only; node k + 1 is order[k].
        const auto nodes = static_cast<std::size_t>(m_ + 1);
        entry_.resize(nodes);
        exit_.resize(nodes);
        fixed_.assign(nodes, 0);
        exit_[0] = {start[0], start[1], start[2]};
        entry_[0] = exit_[0];
        for (std::size_t k = 0; k < order.size(); ++k) {
            const tpoly &p = table.polys[order[k]];
            entry_[k + 1] = {p.reinx, p.reiny, p.reinz};
            exit_[k + 1] = {p.rausx, p.rausy, p.rausz};
        }
        if (inside && !inside->empty()) relate(*inside, order);
        seq_.resize(nodes);
        pos_.resize(nodes);
        for (std::size_t v = 0; v < nodes; ++v)
            seq_[v] = pos_[v] = static_cast<std::int64_t>(v);
        // Successors: entries near a node's exit. Predecessors: exits near a node's entry.
        std::vector<Point3> entries(entry_.begin() + 1, entry_.end());
        succ_ = nearest(entries, exit_, std::size_t(0) - 1); // entry t is node t + 1
        for (std::uint32_t &s : succ_)
            if (s != UINT32_MAX) ++s;
        std::vector<Point3> entryQueries(entry_.begin() + 1, entry_.end());
        pred_ = nearest(exit_, entryQueries, 1); // query q is node q + 1
    }

    void run()
    {
        // Runs carried to their neighbours however far along the chain they lie, on a
        // linked chain where a move costs the same wherever it goes; then the moves that
        // need places, then long reversals in sweeps, then those moves again where the
        // reversals left new neighbours.
        if (!related()) linkedMoves();
        localMoves();
        if (longReversals()) localMoves();
    }

    // Or-opt on the chain as links: a run moved between c and the node after it is
    // valid whenever c is outside the run and not just before it, wherever c lies.
    void linkedMoves()
    {
        const auto nodes = static_cast<std::size_t>(m_ + 1);
        std::vector<std::int32_t> next(nodes), prev(nodes);
        for (std::int64_t p = 0; p <= m_; ++p) {
            const auto v = static_cast<std::size_t>(at(p));
            next[v] = static_cast<std::int32_t>(at(p + 1));
            prev[v] = static_cast<std::int32_t>(p > 0 ? at(p - 1) : -1);
        }
        std::deque<std::int32_t> queue;
        std::vector<char> queued(nodes, 0);
        for (std::int64_t p = 1; p <= m_; ++p) {
            queue.push_back(static_cast<std::int32_t>(at(p)));
            queued[static_cast<std::size_t>(at(p))] = 1;
        }
        auto touch = [&](std::int32_t v) {
            if (v > 0 && !queued[static_cast<std::size_t>(v)]) {
                queued[static_cast<std::size_t>(v)] = 1;
                queue.push_back(v);
            }
        };
        std::int64_t budget = 16 * m_ + 1024;
        while (!queue.empty() && budget > 0) {
            const std::int32_t v = queue.front();
            queue.pop_front();
            queued[static_cast<std::size_t>(v)] = 0;
            std::int32_t run[longestRun];
            std::int64_t len = 0;
            bool moved = false;
            for (std::int32_t u = v; len < longestRun && u > 0 && !moved;
                 u = next[static_cast<std::size_t>(u)]) {
                if (!movable(u)) break;
                run[len++] = u;
                const std::int32_t first = run[0], last = run[len - 1];
                const std::int32_t before = prev[static_cast<std::size_t>(first)];
                const std::int32_t after = next[static_cast<std::size_t>(last)];
                double inner = 0, innerTurned = 0;
                for (std::int64_t i = 0; i + 1 < len; ++i) {
                    inner += d(run[i], run[i + 1]);
                    innerTurned += d(run[i + 1], run[i]);
                }
                const double removed = d(before, first) + d(last, after) - d(before, after);
                auto inRun = [&](std::int32_t x) {
                    for (std::int64_t i = 0; i < len; ++i)
                        if (run[i] == x) return true;
                    return false;
                };
                auto tryAt = [&](std::int32_t c, bool turned) {
                    if (c < 0 || c == before || inRun(c)) return false;
                    const std::int32_t cn = next[static_cast<std::size_t>(c)];
                    const double added = turned ? d(c, last) + innerTurned + d(first, cn)
                                                : d(c, first) + inner + d(last, cn);
                    const double gain = removed + d(c, cn) + inner - added;
                    if (!gains(gain, removed + d(c, cn))) return false;
                    // Out of its place, then in between c and cn, in the chosen direction.
                    next[static_cast<std::size_t>(before)] = after;
                    if (after >= 0) prev[static_cast<std::size_t>(after)] = before;
                    const std::int32_t head = turned ? last : first, tail = turned ? first : last;
                    if (turned)
                        for (std::int64_t i = 0; i < len; ++i) {
                            const auto u2 = static_cast<std::size_t>(run[i]);
                            std::swap(next[u2], prev[u2]);
                        }
                    next[static_cast<std::size_t>(c)] = head;
                    prev[static_cast<std::size_t>(head)] = c;
                    next[static_cast<std::size_t>(tail)] = cn;
                    if (cn >= 0) prev[static_cast<std::size_t>(cn)] = tail;
                    for (std::int32_t t : {first, last, before, after, c, cn})
                        touch(t);
                    return true;
                };
                for (int turned = 0; turned < (len > 1 ? 2 : 1) && !moved; ++turned) {
                    const std::int32_t head = turned ? last : first, tail = turned ? first : last;
                    for (std::size_t k = 0; k < neighbours && !moved; ++k) {
                        const std::uint32_t c =
                            pred_[static_cast<std::size_t>(head - 1) * neighbours + k];
                        if (c != UINT32_MAX && tryAt(static_cast<std::int32_t>(c), turned))
                            moved = true;
                        const std::uint32_t s =
                            succ_[static_cast<std::size_t>(tail) * neighbours + k];
                        if (!moved && s != UINT32_MAX && static_cast<std::int32_t>(s) != after &&
                            tryAt(prev[s], turned))
                            moved = true;
                    }
                }
            }
            if (moved) --budget;
        }
        // Back to places; links that do not make one chain of every node would be a fault,
        // and leave the chain as it came.
        std::int64_t p = 0;
        for (std::int32_t v = 0; v >= 0 && p <= m_; v = next[static_cast<std::size_t>(v)]) {
            seq_[static_cast<std::size_t>(p)] = v;
            pos_[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(p);
            ++p;
        }
        if (p != m_ + 1)
            for (std::size_t v = 0; v < nodes; ++v)
                seq_[v] = pos_[v] = static_cast<std::int32_t>(v);
    }

    // Or-opt and short 2-opt moves until no node gains; a node is looked at again
    // only when a move touches it.
    void localMoves()
    {
        std::deque<std::int64_t> queue;
        std::vector<char> queued(seq_.size(), 0);
        for (std::int64_t p = 1; p <= m_; ++p) {
            queue.push_back(seq_[static_cast<std::size_t>(p)]);
            queued[static_cast<std::size_t>(seq_[static_cast<std::size_t>(p)])] = 1;
        }
        // Every move gains, so the search ends; the bound keeps rounding from cycling it.
        std::int64_t budget = 64 * m_ + 1024;
        touched_.clear();
        while (!queue.empty() && budget > 0) {
            const std::int64_t v = queue.front();
            queue.pop_front();
            queued[static_cast<std::size_t>(v)] = 0;
            if (!improveAt(v)) continue;
            --budget;
            touched_.push_back(v);
            for (std::int64_t t : touched_)
                if (t > 0 && !queued[static_cast<std::size_t>(t)]) {
                    queued[static_cast<std::size_t>(t)] = 1;
                    queue.push_back(t);
                }
            touched_.clear();
        }
    }

    // 2-opt moves of any length, found in sweeps along the chain: the hops' sums from
    // the front, forwards and turned round, price a reversal at once; within a sweep
    // the reversals do not overlap, so that the sums ahead of the last stay true.
    bool longReversals()
    {
        const auto places = static_cast<std::size_t>(m_ + 1);
        std::vector<double> forward(places + 1, 0), turned(places + 1, 0);
        bool any = false;
        for (int sweep = 0; sweep < 64; ++sweep) {
            for (std::int64_t p = 0; p < m_; ++p) {
                forward[static_cast<std::size_t>(p) + 1] =
                    forward[static_cast<std::size_t>(p)] + d(at(p), at(p + 1));
                turned[static_cast<std::size_t>(p) + 1] =
                    turned[static_cast<std::size_t>(p)] + (p > 0 ? d(at(p + 1), at(p)) : 0);
            }
            std::int64_t free = 0, applied = 0; // places from free on are untouched this sweep
            for (std::int64_t px = 0; px < m_; ++px) {
                if (px + 1 < free) continue;
                const std::int64_t x = at(px), nx = at(px + 1);
                for (std::size_t k = 0; k < neighbours; ++k) {
                    const std::uint32_t y = succ_[static_cast<std::size_t>(x) * neighbours + k];
                    if (y == UINT32_MAX) continue;
                    const std::int64_t py = pos(y);
                    if (py <= px + 1) continue;
                    const std::int64_t ny = at(py + 1);
                    const auto a = static_cast<std::size_t>(px + 1),
                               b = static_cast<std::size_t>(py);
                    const double inner = forward[b] - forward[a], back = turned[b] - turned[a];
                    const double removed = d(x, nx) + d(y, ny) + inner;
                    const double gain = removed - (d(x, y) + d(nx, ny) + back);
                    if (!gains(gain, removed) || !turnable(px + 1, py)) continue;
                    std::reverse(seq_.begin() + px + 1, seq_.begin() + py + 1);
                    for (std::int64_t i = px + 1; i <= py; ++i)
                        pos_[static_cast<std::size_t>(seq_[static_cast<std::size_t>(i)])] = i;
                    free = py + 1;
                    ++applied;
                    break;
                }
            }
            if (applied == 0) break;
            any = true;
        }
        return any;
    }

    // Whether the places from .. to hold no fixed node and no two related ones.
    bool turnable(std::int64_t from, std::int64_t to) const
    {
        for (std::int64_t i = from; i <= to; ++i)
            if (!movable(at(i))) return false;
        return mayTurn(from, to);
    }

    // The order as it stands now, as table indices.
    void result(const std::vector<std::int32_t> &before, std::vector<std::int32_t> &out) const
    {
        out.resize(before.size());
        for (std::int64_t p = 1; p <= m_; ++p)
            out[static_cast<std::size_t>(p - 1)] =
                before[static_cast<std::size_t>(seq_[static_cast<std::size_t>(p)] - 1)];
    }

private:
    // The hop from u's exit to v's entry; none after the last.
    double d(std::int64_t u, std::int64_t v) const
    {
        if (v < 0) return 0;
        const Point3 &a = exit_[static_cast<std::size_t>(u)],
                     &b = entry_[static_cast<std::size_t>(v)];
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    std::int64_t at(std::int64_t p) const
    {
        return p > m_ ? -1 : seq_[static_cast<std::size_t>(p)];
    }
    std::int64_t pos(std::int64_t v) const { return pos_[static_cast<std::size_t>(v)]; }
    bool movable(std::int64_t v) const { return v > 0 && !fixed_[static_cast<std::size_t>(v)]; }

    // The containment by nodes: the contours around each node and the entries inside it.
    // A node related to very many keeps its place, as each move would check them all.
    void relate(const Containment &inside, const std::vector<std::int32_t> &order)
    {
        constexpr std::size_t most = 64;
        const std::size_t nodes = order.size() + 1;
        std::vector<std::int64_t> nodeOf(inside.innerCount.size(), -1);
        for (std::size_t k = 0; k < order.size(); ++k)
            nodeOf[static_cast<std::size_t>(order[k])] = static_cast<std::int64_t>(k + 1);
        aroundStart_.assign(nodes + 1, 0);
        withinStart_.assign(nodes + 1, 0);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto entry = static_cast<std::size_t>(order[k]);
            aroundStart_[k + 2] = static_cast<std::int64_t>(inside.containersOf(entry).size());
            for (std::int32_t c : inside.containersOf(entry))
                ++withinStart_[static_cast<std::size_t>(nodeOf[static_cast<std::size_t>(c)]) + 1];
        }
        for (std::size_t v = 1; v <= nodes; ++v) {
            aroundStart_[v] += aroundStart_[v - 1];
            withinStart_[v] += withinStart_[v - 1];
        }
        around_.resize(static_cast<std::size_t>(aroundStart_[nodes]));
        within_.resize(static_cast<std::size_t>(withinStart_[nodes]));
        std::vector<std::int64_t> at(withinStart_.begin(), withinStart_.end() - 1);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto v = static_cast<std::int64_t>(k + 1);
            std::int64_t to = aroundStart_[static_cast<std::size_t>(v)];
            for (std::int32_t c : inside.containersOf(static_cast<std::size_t>(order[k]))) {
                const std::int64_t cn = nodeOf[static_cast<std::size_t>(c)];
                around_[static_cast<std::size_t>(to++)] = cn;
                within_[static_cast<std::size_t>(at[static_cast<std::size_t>(cn)]++)] = v;
            }
        }
        for (std::size_t v = 1; v < nodes; ++v)
            fixed_[v] = aroundStart_[v + 1] - aroundStart_[v] > static_cast<std::int64_t>(most) ||
                        withinStart_[v + 1] - withinStart_[v] > static_cast<std::int64_t>(most);
    }
    bool related() const { return !aroundStart_.empty(); }
    // Whether every contour around v lies after place last.
    bool aroundAfter(std::int64_t v, std::int64_t last) const
    {
        for (std::int64_t i = aroundStart_[static_cast<std::size_t>(v)];
             i < aroundStart_[static_cast<std::size_t>(v) + 1]; ++i)
            if (pos(around_[static_cast<std::size_t>(i)]) <= last) return false;
        return true;
    }
    // Whether every entry inside v lies before place first.
    bool withinBefore(std::int64_t v, std::int64_t first) const
    {
        for (std::int64_t i = withinStart_[static_cast<std::size_t>(v)];
             i < withinStart_[static_cast<std::size_t>(v) + 1]; ++i)
            if (pos(within_[static_cast<std::size_t>(i)]) >= first) return false;
        return true;
    }
    // Whether the nodes of places from .. to may be turned round: no two of them related.
    bool mayTurn(std::int64_t from, std::int64_t to) const
    {
        if (!related()) return true;
        for (std::int64_t i = from; i <= to; ++i)
            if (!aroundAfter(at(i), to)) return false;
        return true;
    }
    // Whether the run of places p .. q may follow place pc: the contours around each
    // node stay after it and the entries inside it before.
    bool mayMove(std::int64_t p, std::int64_t q, std::int64_t pc, bool turned) const
    {
        if (!related()) return true;
        if (turned && !mayTurn(p, q)) return false;
        for (std::int64_t i = p; i <= q; ++i) {
            const std::int64_t v = at(i);
            if (pc > q ? !aroundAfter(v, pc) : !withinBefore(v, pc + 1)) return false;
        }
        return true;
    }
    static bool gains(double gain, double scale) { return gain > 1e-9 * (scale + 1e-300); }

    bool improveAt(std::int64_t v)
    {
        const std::int64_t p = pos(v);
        for (std::int64_t len = 1; len <= longestRun; ++len)
            if (orOpt(p, len)) return true;
        return swapRuns(v) || twoOpt(v);
    }

    // The run after x and the run after that change places, each keeping its direction:
    // x, B, C, D becomes x, C, B, D. C starts at a successor of x, and ends at a node
    // whose exit is near the entry of B's first node.
    bool swapRuns(std::int64_t x)
    {
        const std::int64_t px = pos(x);
        const std::int64_t b = at(px + 1);
        if (b < 0) return false;
        const double was = d(x, b);
        for (std::size_t i = 0; i < neighbours; ++i) {
            const std::uint32_t c = succ_[static_cast<std::size_t>(x) * neighbours + i];
            if (c == UINT32_MAX) continue;
            const std::int64_t pc = pos(c);
            if (pc <= px + 1 || pc - px > farthestSwap) continue;
            const std::int64_t bEnd = at(pc - 1);
            const double firstGain = was + d(bEnd, c) - d(x, c);
            if (firstGain <= 0) continue;
            for (std::size_t j = 0; j < neighbours; ++j) {
                const std::uint32_t cEnd = pred_[static_cast<std::size_t>(b - 1) * neighbours + j];
                if (cEnd == UINT32_MAX || cEnd == 0) continue;
                const std::int64_t pe = pos(cEnd);
                if (pe < pc || pe - px > farthestSwap) continue;
                const std::int64_t after = at(pe + 1);
                const double removed = was + d(bEnd, c) + d(cEnd, after);
                const double gain = removed - (d(x, c) + d(cEnd, b) + d(bEnd, after));
                if (!gains(gain, removed) || !maySwap(px + 1, pc, pe)) continue;
                std::rotate(seq_.begin() + px + 1, seq_.begin() + pc, seq_.begin() + pe + 1);
                for (std::int64_t k = px + 1; k <= pe; ++k)
                    pos_[static_cast<std::size_t>(seq_[static_cast<std::size_t>(k)])] = k;
                touched_.insert(touched_.end(), {x, b, bEnd, c, static_cast<std::int64_t>(cEnd)});
                if (after >= 0) touched_.push_back(after);
                return true;
            }
        }
        return false;
    }

    // Whether the run of places from .. mid - 1 may follow the run mid .. to: no
    // contour of the second run holds an entry of the first, and no fixed node moves.
    bool maySwap(std::int64_t from, std::int64_t mid, std::int64_t to) const
    {
        for (std::int64_t i = from; i <= to; ++i)
            if (!movable(at(i))) return false;
        if (!related()) return true;
        for (std::int64_t i = from; i < mid; ++i) {
            // The first run's contours around must lie outside the second run.
            const std::int64_t v = at(i);
            for (std::int64_t k = aroundStart_[static_cast<std::size_t>(v)];
                 k < aroundStart_[static_cast<std::size_t>(v) + 1]; ++k) {
                const std::int64_t pa = pos(around_[static_cast<std::size_t>(k)]);
                if (pa >= mid && pa <= to) return false;
            }
        }
        return true;
    }

    // The run of len places from p moved next to one of its neighbours.
    bool orOpt(std::int64_t p, std::int64_t len)
    {
        const std::int64_t q = p + len - 1;
        if (p < 1 || q > m_) return false;
        for (std::int64_t i = p; i <= q; ++i)
            if (!movable(at(i))) return false;
        const std::int64_t first = at(p), last = at(q), before = at(p - 1), after = at(q + 1);
        double inner = 0, innerTurned = 0;
        for (std::int64_t i = p; i < q; ++i) {
            inner += d(at(i), at(i + 1));
            innerTurned += d(at(i + 1), at(i));
        }
        const double removed = d(before, first) + d(last, after) - d(before, after);
        auto tryAt = [&](std::int64_t c, bool turned) {
            // Between c and the node after it; c outside the run and not just before it.
            if (c < 0) return false;
            const std::int64_t pc = pos(c);
            if ((pc >= p - 1 && pc <= q) || std::llabs(pc - p) > farthestMove) return false;
            if (!mayMove(p, q, pc, turned)) return false;
            const std::int64_t next = at(pc + 1);
            const double added = turned ? d(c, last) + innerTurned + d(first, next)
                                        : d(c, first) + inner + d(last, next);
            const double gain = removed + d(c, next) + inner - added;
            if (!gains(gain, removed + d(c, next))) return false;
            move(p, len, pc, turned);
            touched_.insert(touched_.end(), {first, last, before, after, c});
            if (next >= 0) touched_.push_back(next);
            return true;
        };
        for (int turned = 0; turned < (len > 1 ? 2 : 1); ++turned) {
            const std::int64_t head = turned ? last : first, tail = turned ? first : last;
            for (std::size_t k = 0; k < neighbours; ++k) {
                const std::uint32_t c = pred_[static_cast<std::size_t>(head - 1) * neighbours + k];
                if (c != UINT32_MAX && tryAt(c, turned)) return true;
                const std::uint32_t s = succ_[static_cast<std::size_t>(tail) * neighbours + k];
                if (s != UINT32_MAX && s != static_cast<std::uint32_t>(after) &&
                    tryAt(at(pos(s) - 1), turned))
                    return true;
            }
        }
        return false;
    }

    // Moves the run of len places from p to follow place pc, turned round or not.
    void move(std::int64_t p, std::int64_t len, std::int64_t pc, bool turned)
    {
        auto *s = seq_.data();
        std::int64_t from, to;
        if (pc > p) {
            std::rotate(s + p, s + p + len, s + pc + 1);
            from = p, to = pc + 1;
            if (turned) std::reverse(s + pc + 1 - len, s + pc + 1);
        } else {
            std::rotate(s + pc + 1, s + p, s + p + len);
            from = pc + 1, to = p + len;
            if (turned) std::reverse(s + pc + 1, s + pc + 1 + len);
        }
        for (std::int64_t i = from; i < to; ++i)
            pos_[static_cast<std::size_t>(s[i])] = i;
    }

    // Makes x -> y a hop by turning round the run from the node after x up to y.
    bool reverseAfter(std::int64_t x, std::int64_t y)
    {
        const std::int64_t px = pos(x), py = pos(y);
        if (py <= px + 1 || py - px > longestReversal) return false;
        double forward = 0, turned = 0;
        for (std::int64_t i = px + 1; i < py; ++i) {
            if (!movable(at(i))) return false;
            forward += d(at(i), at(i + 1));
            turned += d(at(i + 1), at(i));
        }
        if (!movable(y)) return false;
        const std::int64_t nx = at(px + 1), ny = at(py + 1);
        const double removed = d(x, nx) + d(y, ny) + forward;
        const double gain = removed - (d(x, y) + d(nx, ny) + turned);
        if (!gains(gain, removed) || !mayTurn(px + 1, py)) return false;
        std::reverse(seq_.begin() + px + 1, seq_.begin() + py + 1);
        for (std::int64_t i = px + 1; i <= py; ++i)
            pos_[static_cast<std::size_t>(seq_[static_cast<std::size_t>(i)])] = i;
        touched_.insert(touched_.end(), {x, y, nx});
        if (ny >= 0) touched_.push_back(ny);
        return true;
    }

    bool twoOpt(std::int64_t v)
    {
        for (std::size_t k = 0; k < neighbours; ++k) {
            const std::uint32_t s = succ_[static_cast<std::size_t>(v) * neighbours + k];
            if (s != UINT32_MAX && reverseAfter(v, s)) return true;
            const std::uint32_t c = pred_[static_cast<std::size_t>(v - 1) * neighbours + k];
            if (c != UINT32_MAX && reverseAfter(c, v)) return true;
        }
        return false;
    }

    std::int64_t m_;
    std::vector<Point3> entry_, exit_;
    std::vector<char> fixed_;
    std::vector<std::int32_t> seq_, pos_; // 32 bits: the moves write them all over
    std::vector<std::uint32_t> succ_, pred_;
    std::vector<std::int64_t> touched_;
    // The containment by nodes: contours around each, entries inside each.
    std::vector<std::int64_t> aroundStart_, around_, withinStart_, within_;
};

} // namespace

void improveChain(const EntityTable &table, std::vector<std::int32_t> &order,
                  const double (&start)[3], const Containment *inside)
{
    if (order.size() < 3) return;
    const StartPoint from{start[0], start[1], start[2]};
    Search search(table, order, start, inside);
    search.run();
    std::vector<std::int32_t> improved;
    search.result(order, improved);
    // The search counts in doubles; the exact travel decides.
    if (travelOf(table, improved, from) < travelOf(table, order, from)) order.swap(improved);
}
