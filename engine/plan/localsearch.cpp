#include "localsearch.h"

#include "chainlist.h"
#include "containment.h"
#include "entitytable.h"
#include "helperthread.h"
#include "kicks.h"
#include "lkmoves.h"
#include "plainroute.h"
#include "searchcandidates.h"
#include "searchprecedence.h"
#include "travel.h"
#include "turnchoice.h"
#include "largepages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <span>
#include <utility>

namespace {

class Search {
public:
    Search(const EntityTable &table, std::vector<std::int32_t> &order, const double (&start)[3],
           const Containment *inside, TableNeighbours *found, const SearchLimits &limits,
           std::span<const char> reversible, const Point3 *end = nullptr)
        : limits_(limits), m_(static_cast<std::int64_t>(order.size())),
          k_(limits.neighboursFor(m_))
    {
        if (end) hasEnd_ = true, end_ = *end;
        if (!reversible.empty()) {
            reversible_.assign(static_cast<std::size_t>(m_ + 1), 0);
            turned_.assign(static_cast<std::size_t>(m_ + 1), 0);
            for (std::int64_t v = 1; v <= m_; ++v)
                reversible_[static_cast<std::size_t>(v)] =
                    reversible[static_cast<std::size_t>(order[static_cast<std::size_t>(v - 1)])];
        }
        // Node k + 1 is order[k], at place k + 1.
        const auto nodes = static_cast<std::size_t>(m_ + 1);
        nodePoints(
            table, nodes, [&](std::size_t k) { return order[k]; }, start, entry_, exit_);
        precedence_.unrelated(nodes);
        seq_.resize(nodes);
        pos_.resize(nodes);
        forEachIndex(nodes, nodePart,
                     [&](std::size_t v) { seq_[v] = pos_[v] = static_cast<std::int32_t>(v); });
        if (inside && !inside->empty()) precedence_.relate(*inside, order);
        if (found && found->k == k_ && m_ == table.anzpoly && found->succ.size() == nodes * k_ &&
            found->pred.size() == (nodes - 1) * k_)
            renumber(*found, order);
        else
            neighbourRows(entry_, exit_, k_, succ_, pred_);
        // Renumbered, the table's rows are of no more use, and would add to the peak.
        if (found) *found = {};
    }

    void run()
    {
        // A chain of plain nodes, and of nodes that turn round, only has its own search on
        // places, cheaper by far. A short one has both searches, and keeps the shorter.
        if (m_ <= limits_.placeReversalsUpTo && m_ >= 8 && limits_.plainKicksPerNode > 0 &&
            allPlain()) {
            if (m_ > limits_.bothSearchesUpTo) {
                plainSearch();
                return;
            }
            const Kept start = keep();
            plainSearch();
            const Kept plain = keep();
            const double plainTravel = travelByPlaces();
            restore(start);
            linkedSearch();
            if (travelByPlaces() > plainTravel) restore(plain);
            return;
        }
        linkedSearch();
    }

    // The chain by places with its nodes' points and turns, kept to go back to.
    struct Kept {
        std::vector<std::int32_t> seq;
        std::vector<Point3> entry, exit;
        std::vector<char> turned;
    };
    Kept keep() const
    {
        return {{seq_.begin(), seq_.end()}, {entry_.begin(), entry_.end()},
                {exit_.begin(), exit_.end()}, turned_};
    }
    void restore(const Kept &k)
    {
        std::copy(k.seq.begin(), k.seq.end(), seq_.begin());
        for (std::size_t p = 0; p < k.seq.size(); ++p)
            pos_[static_cast<std::size_t>(k.seq[p])] = static_cast<std::int32_t>(p);
        std::copy(k.entry.begin(), k.entry.end(), entry_.begin());
        std::copy(k.exit.begin(), k.exit.end(), exit_.begin());
        turned_ = k.turned;
    }

    double travelByPlaces() const
    {
        double sum = 0;
        for (std::int64_t p = 0; p < m_; ++p)
            sum += d(at(p), at(p + 1));
        return sum + d(at(m_), -1);
    }

    // Moves of runs and short reversals on the linked chain, where a move costs about the
    // same however far it carries; then long reversals in sweeps over places, and the
    // moves again from the nodes they turned, then the kicks.
    void linkedSearch()
    {
        localMoves({}, true);
        const bool byPlace = m_ <= limits_.placeReversalsUpTo;
        for (int round = 0; round < (byPlace ? limits_.rounds : 0); ++round) {
            reversed_.clear();
            if (!placeReversals()) break;
            localMoves(reversed_, false);
        }
        // The long runs that are not plain, priced by the sums along the chain.
        reversed_.clear();
        if (longReversals()) localMoves(reversed_, false);
        if (byPlace && limits_.kicksPerNode > 0 && m_ >= 8) {
            kicking_ = true;
            localMoves({}, false);
        }
    }

    // Whether every node but the start is plain or turns round, free and related to none:
    // then a run turned round keeps its inner hops.
    bool allPlain() const
    {
        for (std::int64_t v = 1; v <= m_; ++v) {
            const auto u = static_cast<std::size_t>(v);
            const Point3 &a = entry_[u], &b = exit_[u];
            if (!movable(v) || precedence_.relatesAny(u) ||
                (!turnsRound(v) && (a.x != b.x || a.y != b.y || a.z != b.z)))
                return false;
        }
        return true;
    }
    void plainSearch()
    {
        PlainStretch stretch;
        stretch.entry = {entry_.data(), entry_.size()};
        stretch.exit = {exit_.data(), exit_.size()};
        stretch.seq = {seq_.data(), seq_.size()};
        stretch.pos = {pos_.data(), pos_.size()};
        stretch.succ = {succ_.data(), succ_.size()};
        stretch.k = k_;
        stretch.lo = 1;
        stretch.hi = m_;
        if (hasEnd_) stretch.end = &end_;
        // Nodes that turn round are entered at either end: their candidates are those near
        // either point, the successors' and the predecessors' rows together.
        std::vector<std::uint32_t> both;
        bool anyTurns = false;
        for (std::int64_t v = 1; v <= m_ && !anyTurns; ++v)
            anyTurns = turnsRound(v);
        if (anyTurns) {
            stretch.reversible = reversible_;
            stretch.turned = turned_;
            const std::size_t nodes = seq_.size(), width = 2 * k_;
            both.assign(nodes * width, UINT32_MAX);
            for (std::size_t v = 0; v < nodes; ++v) {
                std::uint32_t *row = &both[v * width];
                std::size_t n = 0;
                auto add = [&](std::uint32_t c) {
                    if (c != UINT32_MAX && std::find(row, row + n, c) == row + n) row[n++] = c;
                };
                for (std::size_t j = 0; j < k_; ++j) {
                    add(succ_[v * k_ + j]);
                    if (v > 0) add(pred_[(v - 1) * k_ + j]);
                }
                // Nearest first by the shortest hop between them, the same either way round.
                auto least = [&](std::uint32_t c) {
                    const Point3 &a = entry_[v], &b = exit_[v], &p = entry_[c], &q = exit_[c];
                    return std::min(std::min(dist(b, p), dist(b, q)),
                                    v == 0 ? HUGE_VAL : std::min(dist(a, p), dist(a, q)));
                };
                std::stable_sort(row, row + n, [&](std::uint32_t x, std::uint32_t y) {
                    return least(x) < least(y);
                });
            }
            stretch.succ = both;
            stretch.k = width;
        }
        improvePlainStretch(stretch, limits_, 0x5eed5eedu);
    }

    // Or-opt, swaps of runs and short 2-opt moves until no node gains, from every node in
    // chain order or from the nodes given; a node is looked at again only when a move
    // touches it. Then the kicks, when asked for.
    void localMoves(const std::vector<std::int32_t> &from, bool everyNode)
    {
        ChainList list(seq_);
        list_ = &list;
        queued_.assign(seq_.size(), 0);
        if (everyNode)
            for (std::int64_t p = 1; p <= m_; ++p)
                enqueue(seq_[static_cast<std::size_t>(p)]);
        for (std::int32_t v : from)
            enqueue(v);
        settle(limits_.movesPerNode * m_ + 1024);
        if (kicking_) kickAll();
        toPlaces(list);
    }

    // The moves of the queue's nodes, and of the nodes they touch, until none gains or the
    // budget is spent; what they gain is added to gained_.
    void settle(std::int64_t budget)
    {
        touched_.clear();
        while (!queue_.empty() && budget > 0) {
            const std::int32_t v = queue_.front();
            queue_.pop_front();
            queued_[static_cast<std::size_t>(v)] = 0;
            if (!improveAt(v)) continue;
            --budget;
            touched_.push_back(v);
            for (std::int32_t t : touched_)
                enqueue(t);
            touched_.clear();
        }
        while (!queue_.empty()) {
            queued_[static_cast<std::size_t>(queue_.front())] = 0;
            queue_.pop_front();
        }
    }
    void enqueue(std::int32_t v)
    {
        if (v > 0 && !queued_[static_cast<std::size_t>(v)]) {
            queued_[static_cast<std::size_t>(v)] = 1;
            queue_.push_back(v);
        }
    }

    // Kicks on the settled chain, each kept only where its repair makes the whole gain.
    void kickAll()
    {
        KickedRoute route{*this};
        const auto count = static_cast<std::int64_t>(limits_.kicksPerNode * static_cast<double>(m_));
        kicks::kickRoute(route, std::min(count, limits_.mostKicks), limits_.longestKick);
    }

    // What the kicks see of the search: the chain, the prices, and moves that can be undone.
    struct KickedRoute {
        Search &s;
        std::int32_t nodes() const { return static_cast<std::int32_t>(s.m_ + 1); }
        std::int32_t next(std::int32_t v) const { return s.next(v); }
        bool after(std::int32_t u, std::int32_t v) const { return s.after(u, v); }
        std::size_t k() const { return s.k_; }
        std::int32_t succ(std::int32_t v, std::size_t j) const
        {
            return SequenceRoute{s}.succ(v, j);
        }
        std::int32_t pred(std::int32_t v, std::size_t j) const
        {
            return SequenceRoute{s}.pred(v, j);
        }
        bool movable(std::int32_t v) const { return s.movable(v); }
        double d(std::int32_t u, std::int32_t v) const { return s.d(u, v); }
        bool maySwap(std::int32_t b, std::int32_t bEnd, std::int32_t c, std::int32_t cEnd) const
        {
            return s.maySwap(b, bEnd, c, cEnd);
        }
        // Swaps the runs after x, logging the moves; then the local moves from its ends.
        // Returns what the kick and its repair gained together.
        double kick(std::int32_t x, std::int32_t b, std::int32_t bEnd, std::int32_t c,
                    std::int32_t cEnd, double gain)
        {
            s.journal_.clear();
            s.journaling_ = true;
            s.look_ = std::min(s.k_, s.limits_.kickNeighbours);
            const std::int32_t behind = s.next(cEnd);
            s.swapAfter(x, b, bEnd, c, cEnd);
            s.gained_ = gain;
            for (std::int32_t v : {x, b, bEnd, c, cEnd, behind})
                s.enqueue(v);
            s.settle(s.limits_.movesPerNode * 16);
            s.journaling_ = false;
            s.look_ = s.k_;
            return s.gained_;
        }
        // Undoes the last kick and its repair, last move first.
        void undo() { s.undoJournal(); }
    };

    // The moves on the linked chain, logged while a kick is tried so that it can be undone.
    struct Logged {
        std::int32_t first, last, c; // c < 0: a turn in place
        bool turned;
    };
    void moveRun(std::int32_t first, std::int32_t last, std::int32_t c, bool turned)
    {
        if (journaling_) journal_.push_back({first, last, prev(first), turned});
        list_->move(first, last, c, turned);
    }
    void turnRun(std::int32_t first, std::int32_t last)
    {
        if (journaling_) journal_.push_back({first, last, -1, true});
        list_->turn(first, last);
    }
    // x, B, C becomes x, C, B; the same swap either way, so the shorter run moves.
    void swapAfter(std::int32_t x, std::int32_t b, std::int32_t bEnd, std::int32_t c,
                   std::int32_t cEnd)
    {
        if (shorterFirst(b, bEnd, c, cEnd))
            moveRun(b, bEnd, cEnd, false);
        else
            moveRun(c, cEnd, x, false);
    }
    void undoJournal()
    {
        for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
            // A move is undone by carrying the run back behind the node it followed.
            if (it->c < 0)
                list_->turn(it->last, it->first);
            else if (it->turned)
                list_->move(it->last, it->first, it->c, true);
            else
                list_->move(it->first, it->last, it->c, false);
        }
        journal_.clear();
    }

    void toPlaces(const ChainList &list)
    {
        // Back to places; a chain that does not hold every node would be a fault, and
        // leaves the chain as it came.
        std::vector<std::int32_t> seq = list.sequence();
        list_ = nullptr;
        queued_ = {};
        if (seq.size() != seq_.size() || seq[0] != 0) return;
        std::vector<char> seen(seq.size(), 0);
        for (std::int32_t v : seq)
            if (std::exchange(seen[static_cast<std::size_t>(v)], 1)) return;
        std::copy(seq.begin(), seq.end(), seq_.begin());
        for (std::size_t p = 0; p < seq_.size(); ++p)
            pos_[static_cast<std::size_t>(seq_[p])] = static_cast<std::int32_t>(p);
    }

    // 2-opt moves of any length, found in sweeps along the chain: the hops' sums from
    // the front, forwards and turned round, price a reversal at once; within a sweep
    // the reversals do not overlap, so that the sums ahead of the last stay true. The
    // nodes whose hops they change are kept in reversed_.
    // 2-opt moves of any length one at a time on the chain by places, each from a node to a
    // candidate on either side: the nodes between turned round in the array, which costs
    // their count. A run of plain nodes (entry equal to exit, free to move, related to
    // none) turns at the price of its two end hops, as its inner hops keep their lengths;
    // the places' counts of other nodes tell such runs at once. Nodes are looked at again
    // when a reversal touches them; those are kept in reversed_.
    bool placeReversals()
    {
        const auto places = static_cast<std::size_t>(m_ + 1);
        auto special = [&](std::int64_t v) {
            const auto u = static_cast<std::size_t>(v);
            const Point3 &a = entry_[u], &b = exit_[u];
            const bool turns = !reversible_.empty() && reversible_[u];
            return !movable(v) || (!turns && (a.x != b.x || a.y != b.y || a.z != b.z)) ||
                   precedence_.relatesAny(u);
        };
        specials_.resize(places + 1);
        specials_[0] = 0;
        for (std::size_t p = 0; p < places; ++p)
            specials_[p + 1] =
                specials_[p] + (special(seq_[p]) ? 1 : 0);
        std::deque<std::int32_t> queue;
        std::vector<char> queued(places, 0);
        auto enqueue = [&](std::int64_t v) {
            if (v > 0 && !queued[static_cast<std::size_t>(v)]) {
                queued[static_cast<std::size_t>(v)] = 1;
                queue.push_back(static_cast<std::int32_t>(v));
            }
        };
        for (std::int64_t p = 1; p <= m_; ++p)
            enqueue(at(p));
        std::int64_t budget = limits_.movesPerNode * m_ + 1024, applied = 0;
        while (!queue.empty() && budget > 0) {
            const std::int32_t v = queue.front();
            queue.pop_front();
            queued[static_cast<std::size_t>(v)] = 0;
            PlacedTurns made;
            if (placeReversalAt(v, made.turns[0][0], made.turns[0][1]))
                made.count = 1;
            else if (!(limits_.placeDepth > 1 && reversible_.empty() && placeSequenceAt(v, made)))
                continue;
            --budget;
            ++applied;
            for (int t = 0; t < made.count; ++t) {
                const std::int64_t from = made.turns[t][0], to = made.turns[t][1];
                const std::int64_t ends[] = {at(from - 1), at(from), at(to), at(to + 1)};
                std::reverse(seq_.begin() + from, seq_.begin() + to + 1);
                for (std::int64_t p = from; p <= to; ++p)
                    turnRound(at(p));
                for (std::int64_t p = from; p <= to; ++p) {
                    pos_[static_cast<std::size_t>(seq_[static_cast<std::size_t>(p)])] =
                        static_cast<std::int32_t>(p);
                    specials_[static_cast<std::size_t>(p) + 1] =
                        specials_[static_cast<std::size_t>(p)] + (special(at(p)) ? 1 : 0);
                }
                for (std::int64_t e : ends) {
                    enqueue(e);
                    if (e > 0) reversed_.push_back(static_cast<std::int32_t>(e));
                }
            }
        }
        specials_ = {};
        return applied > 0;
    }

    // Runs of places turned round one after another, each in the places the ones before
    // left; a sequence of reversals of Lin and Kernighan's kind as it is tried.
    struct PlacedTurns {
        static constexpr int most = 8;
        std::int64_t turns[most][2];
        int count = 0;
        std::int64_t lo = 0, hi = -1; // the places all of them touch lie within
    };
    // Where node v stands, and which node stands at place q, once the turns are made.
    std::int64_t placeAfter(const PlacedTurns &t, std::int64_t v) const
    {
        std::int64_t p = pos(v);
        for (int i = 0; i < t.count; ++i)
            if (t.turns[i][0] <= p && p <= t.turns[i][1]) p = t.turns[i][0] + t.turns[i][1] - p;
        return p;
    }
    std::int64_t nodeAfter(const PlacedTurns &t, std::int64_t q) const
    {
        if (q < 0 || q > m_) return -1;
        for (int i = t.count - 1; i >= 0; --i)
            if (t.turns[i][0] <= q && q <= t.turns[i][1]) q = t.turns[i][0] + t.turns[i][1] - q;
        return at(q);
    }
    // Adds the turn of places from .. to where every node the turns touch is plain.
    bool pushTurn(PlacedTurns &t, std::int64_t from, std::int64_t to) const
    {
        if (from < 1 || to <= from || t.count == PlacedTurns::most) return false;
        const std::int64_t lo = t.hi < t.lo ? from : std::min(t.lo, from);
        const std::int64_t hi = t.hi < t.lo ? to : std::max(t.hi, to);
        if (specials_[static_cast<std::size_t>(hi) + 1] != specials_[static_cast<std::size_t>(lo)])
            return false;
        t.turns[t.count][0] = from, t.turns[t.count][1] = to;
        ++t.count;
        t.lo = lo, t.hi = hi;
        return true;
    }

    // A sequence of up to placeDepth reversals by places from node v, on runs of plain
    // nodes only, where each costs its end hops alone: tried without being made, on the
    // places as the ones before would leave them. As the sequences of lkmoves.h: the hop
    // after a, a -> b, open, t1 one end of it kept throughout.
    bool placeSequenceAt(std::int32_t v, PlacedTurns &t) const
    {
        for (const std::int64_t a : {static_cast<std::int64_t>(v), at(pos(v) - 1)}) {
            if (a < 0 || at(pos(a) + 1) < 0) continue;
            const double open = d(a, at(pos(a) + 1));
            for (const bool fromTail : {true, false}) {
                t = PlacedTurns{};
                if (placeStep(t, a, fromTail, open, 0, open)) return true;
            }
        }
        return false;
    }

    bool placeStep(PlacedTurns &t, std::int64_t a, bool fromTail, double open, int depth,
                   double scale) const
    {
        const std::int64_t pa = placeAfter(t, a), b = nodeAfter(t, pa + 1);
        if (b < 0) return false;
        const std::size_t breadth = limits_.lkBreadth[depth < 3 ? depth : 2];
        std::size_t tried = 0;
        const double enough = 1e-9 * (scale + 1e-300);
        bool bySucc = true, byPred = true;
        for (std::size_t j = 0; j < k_ && (bySucc || byPred) && tried < breadth; ++j) {
            if (fromTail) {
                // i -> b for i before a, turning i .. a; b -> s for s after b, turning b ..
                // the node before s.
                const std::uint32_t iu = byPred ? pred_[static_cast<std::size_t>(b - 1) * k_ + j] : UINT32_MAX;
                if (iu != UINT32_MAX && static_cast<std::int64_t>(iu) != a) {
                    const auto i = static_cast<std::int64_t>(iu);
                    const double partial = open - d(i, b);
                    const std::int64_t pi = placeAfter(t, i);
                    if (partial <= 0)
                        byPred = false;
                    else if (pi < pa && pi >= 1) {
                        const std::int64_t before = nodeAfter(t, pi - 1);
                        if (tryTurn(t, pi, pa, partial + d(before, i), before, a, false, depth,
                                    scale, enough, tried))
                            return true;
                    }
                }
                const std::uint32_t su = bySucc ? succ_[static_cast<std::size_t>(b) * k_ + j] : UINT32_MAX;
                if (su != UINT32_MAX) {
                    const auto sn = static_cast<std::int64_t>(su);
                    const double partial = open - d(b, sn);
                    const std::int64_t ps = placeAfter(t, sn);
                    if (partial <= 0)
                        bySucc = false;
                    else if (ps > pa + 2) {
                        const std::int64_t before = nodeAfter(t, ps - 1);
                        if (tryTurn(t, pa + 1, ps - 1, partial + d(before, sn), a, before, true,
                                    depth, scale, enough, tried))
                            return true;
                    }
                }
            } else {
                // a -> z for z after b, turning b .. z; c -> a for c before a, turning the
                // node after c .. a.
                const std::uint32_t zu = bySucc ? succ_[static_cast<std::size_t>(a) * k_ + j] : UINT32_MAX;
                if (zu != UINT32_MAX && static_cast<std::int64_t>(zu) != b) {
                    const auto z = static_cast<std::int64_t>(zu);
                    const double partial = open - d(a, z);
                    const std::int64_t pz = placeAfter(t, z);
                    if (partial <= 0)
                        bySucc = false;
                    else if (pz > pa + 1) {
                        const std::int64_t nz = nodeAfter(t, pz + 1);
                        if (tryTurn(t, pa + 1, pz, partial + d(z, nz), b, nz, true, depth, scale,
                                    enough, tried))
                            return true;
                    }
                }
                const std::uint32_t cu = byPred && a > 0 ? pred_[static_cast<std::size_t>(a - 1) * k_ + j] : UINT32_MAX;
                if (cu != UINT32_MAX) {
                    const auto c = static_cast<std::int64_t>(cu);
                    const double partial = open - d(c, a);
                    const std::int64_t pc = placeAfter(t, c);
                    if (partial <= 0)
                        byPred = false;
                    else if (pc + 1 < pa) {
                        const std::int64_t nc = nodeAfter(t, pc + 1);
                        if (tryTurn(t, pc + 1, pa, partial + d(c, nc), nc, b, false, depth, scale,
                                    enough, tried))
                            return true;
                    }
                }
            }
        }
        return false;
    }

    // Pushes the turn of places from .. to, which leaves x -> y open with t1 at its tail
    // or head; kept where that closes with a gain or a deeper step finds one.
    bool tryTurn(PlacedTurns &t, std::int64_t from, std::int64_t to, double reopened,
                 std::int64_t x, std::int64_t y, bool tail, int depth, double scale,
                 double enough, std::size_t &tried) const
    {
        ++tried;
        const PlacedTurns before = t;
        if (!pushTurn(t, from, to)) return false;
        if (reopened - d(x, y) > enough) return true;
        if (depth + 1 < limits_.placeDepth && placeStep(t, x, tail, reopened, depth + 1, scale))
            return true;
        t = before;
        return false;
    }

    // The first reversal from node v that gains: places from .. to, turned round.
    bool placeReversalAt(std::int32_t v, std::int64_t &from, std::int64_t &to) const
    {
        const std::int64_t pv = pos(v);
        for (std::size_t k = 0; k < k_; ++k) {
            const std::uint32_t s = succ_[static_cast<std::size_t>(v) * k_ + k];
            if (s != UINT32_MAX) {
                const std::int64_t ps = pos(s);
                // v -> s with s after v: turn the nodes after v up to s, or v up to before s.
                if (ps > pv + 1 && placeReversalGains(pv + 1, ps)) return from = pv + 1, to = ps, true;
                if (ps > pv + 1 && placeReversalGains(pv, ps - 1)) return from = pv, to = ps - 1, true;
            }
            const std::uint32_t c = v > 0 ? pred_[static_cast<std::size_t>(v - 1) * k_ + k]
                                          : UINT32_MAX;
            if (c != UINT32_MAX) {
                const std::int64_t pc = pos(c);
                // c -> v with c before v: turn the nodes after c up to v, or c up to before v.
                if (pc + 1 < pv && placeReversalGains(pc + 1, pv)) return from = pc + 1, to = pv, true;
                if (pc + 1 < pv && pc > 0 && placeReversalGains(pc, pv - 1))
                    return from = pc, to = pv - 1, true;
            }
        }
        return false;
    }

    // A node that may be cut the other way round is, when its run is reversed by places.
    bool turnsRound(std::int64_t v) const
    {
        return v > 0 && !reversible_.empty() && reversible_[static_cast<std::size_t>(v)];
    }
    void turnRound(std::int64_t v)
    {
        if (!turnsRound(v)) return;
        const auto u = static_cast<std::size_t>(v);
        std::swap(entry_[u], exit_[u]);
        turned_[u] ^= 1;
    }
    // The hop from u's exit to v's entry once the run holding them is reversed by places,
    // those that turn round turned.
    double dTurned(std::int64_t u, std::int64_t v) const
    {
        if (v < 0) return 0;
        const Point3 &a = turnsRound(u) ? entry_[static_cast<std::size_t>(u)]
                                        : exit_[static_cast<std::size_t>(u)];
        const Point3 &b = turnsRound(v) ? exit_[static_cast<std::size_t>(v)]
                                        : entry_[static_cast<std::size_t>(v)];
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The new hops at the ends of the run b .. c reversed between a and e: a -> c, b -> e,
    // with c and b turned where they turn round.
    double dInto(std::int64_t a, std::int64_t c) const
    {
        if (!turnsRound(c)) return d(a, c);
        const Point3 &p = exit_[static_cast<std::size_t>(a)], &q = exit_[static_cast<std::size_t>(c)];
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // Kept out of line, so that d stays small enough to be inlined in the moves' loops.
    [[gnu::noinline]] double dEnd(std::int64_t u) const
    {
        return dist(exit_[static_cast<std::size_t>(u)], end_);
    }
    static double dist(const Point3 &a, const Point3 &b)
    {
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    double dOutOf(std::int64_t b, std::int64_t e) const
    {
        if (e < 0)
            return !hasEnd_ ? 0
                   : turnsRound(b) ? dist(entry_[static_cast<std::size_t>(b)], end_)
                                   : d(b, e);
        if (!turnsRound(b)) return d(b, e);
        const Point3 &p = entry_[static_cast<std::size_t>(b)], &q = entry_[static_cast<std::size_t>(e)];
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // Whether turning places from .. to round gains, priced as it really is, and may be done.
    bool placeReversalGains(std::int64_t from, std::int64_t to) const
    {
        if (from < 1 || to <= from) return false;
        const std::int64_t a = at(from - 1), b = at(from), c = at(to), e = at(to + 1);
        const double removed = d(a, b) + d(c, e);
        const double ends = removed - (dInto(a, c) + dOutOf(b, e));
        if (ends <= 0) return false;
        double inner = 0;
        if (specials_[static_cast<std::size_t>(to) + 1] != specials_[static_cast<std::size_t>(from)]) {
            if (to - from >= limits_.longestPlaceWalk) return false;
            double forward = 0, turned = 0;
            for (std::int64_t p = from; p < to; ++p) {
                forward += d(at(p), at(p + 1));
                turned += dTurned(at(p + 1), at(p));
            }
            if (!turnable(from, to)) return false;
            inner = forward - turned;
        }
        return gains(ends + inner, removed);
    }

    bool longReversals()
    {
        const auto places = static_cast<std::size_t>(m_ + 1);
        BulkVector<double> forward(places + 1),
            turned(places + 1); // each written before it is read
        forward[0] = turned[0] = forward[places] = turned[places] = 0;
        // Per place, the neighbour whose reversal it would make at the start of a sweep,
        // or none: looked for in parts on every core, as the looks only read.
        BulkVector<std::int32_t> choice(places);
        // f(p) for every place p below the last, in parts on every core.
        auto eachPlace = [&](auto &&f) {
            forEachIndex(static_cast<std::size_t>(m_), nodePart,
                         [&](std::size_t p) { f(static_cast<std::int64_t>(p)); });
        };
        bool any = false;
        for (int sweep = 0; sweep < limits_.reversalSweeps; ++sweep) {
            eachPlace([&](std::int64_t p) {
                forward[static_cast<std::size_t>(p) + 1] = d(at(p), at(p + 1));
                turned[static_cast<std::size_t>(p) + 1] = p > 0 ? d(at(p + 1), at(p)) : 0;
            });
            // Summed in place order, as one pass would.
            for (std::size_t p = 1; p <= static_cast<std::size_t>(m_); ++p) {
                forward[p] += forward[p - 1];
                turned[p] += turned[p - 1];
            }
            eachPlace([&](std::int64_t px) {
                choice[static_cast<std::size_t>(px)] = reversalAt(px, forward, turned);
            });
            // The reversals do not overlap, and the looks from the places after the last
            // one read nothing it changed: taken in place order, as found, they are what
            // one pass making them as it goes would make.
            std::int64_t free = 0, applied = 0; // places from free on are untouched this sweep
            for (std::int64_t px = 0; px < m_; ++px) {
                if (px + 1 < free) continue;
                const std::int32_t k = choice[static_cast<std::size_t>(px)];
                if (k < 0) continue;
                const std::int64_t x = at(px);
                const std::uint32_t y =
                    succ_[static_cast<std::size_t>(x) * k_ + static_cast<std::size_t>(k)];
                const std::int64_t py = pos(y), ny = at(py + 1);
                std::reverse(seq_.begin() + px + 1, seq_.begin() + py + 1);
                for (std::int64_t i = px + 1; i <= py; ++i) {
                    pos_[static_cast<std::size_t>(seq_[static_cast<std::size_t>(i)])] = i;
                    reversed_.push_back(seq_[static_cast<std::size_t>(i)]);
                }
                for (std::int64_t t : {x, ny})
                    if (t > 0) reversed_.push_back(static_cast<std::int32_t>(t));
                free = py + 1;
                ++applied;
            }
            if (applied == 0) break;
            any = true;
            // A sweep that turns only a few round pays no more for the next, which costs
            // as much: on a long chain those few gain little.
            if (applied < std::max<std::int64_t>(1, m_ >> limits_.sweepStopShift)) break;
        }
        return any;
    }

    // The first neighbour of the node at place px whose reversal up to it gains, by the
    // hops' sums from the front; -1 for none.
    std::int32_t reversalAt(std::int64_t px, const BulkVector<double> &forward,
                            const BulkVector<double> &turned) const
    {
        const std::int64_t x = at(px), nx = at(px + 1);
        for (std::size_t k = 0; k < k_; ++k) {
            const std::uint32_t y = succ_[static_cast<std::size_t>(x) * k_ + k];
            if (y == UINT32_MAX) continue;
            const std::int64_t py = pos(y);
            if (py <= px + 1) continue;
            const std::int64_t ny = at(py + 1);
            const auto a = static_cast<std::size_t>(px + 1), b = static_cast<std::size_t>(py);
            const double inner = forward[b] - forward[a], back = turned[b] - turned[a];
            const double removed = d(x, nx) + d(y, ny) + inner;
            const double gain = removed - (d(x, y) + d(nx, ny) + back);
            if (!gains(gain, removed) || !turnable(px + 1, py)) continue;
            return static_cast<std::int32_t>(k);
        }
        return -1;
    }

    // Whether the places from .. to hold no fixed node and no two related ones.
    bool turnable(std::int64_t from, std::int64_t to) const
    {
        for (std::int64_t i = from; i <= to; ++i)
            if (!movable(at(i))) return false;
        return precedence_.mayTurn(seq_.data(), pos_.data(), from, to);
    }

    // Which entries the reversals by places turned round, by table index of order.
    void turnedEntries(const std::vector<std::int32_t> &order, std::vector<char> &out) const
    {
        out.assign(order.size(), 0);
        if (turned_.empty()) return;
        for (std::int64_t v = 1; v <= m_; ++v)
            if (turned_[static_cast<std::size_t>(v)])
                out[static_cast<std::size_t>(order[static_cast<std::size_t>(v - 1)])] = 1;
    }
    bool anyTurned() const { return std::find(turned_.begin(), turned_.end(), 1) != turned_.end(); }

    // The order as it stands now, as table indices; before is the order it started from.
    void result(const std::vector<std::int32_t> &before, std::vector<std::int32_t> &out) const
    {
        out.resize(before.size());
        for (std::int64_t p = 1; p <= m_; ++p)
            out[static_cast<std::size_t>(p - 1)] =
                before[static_cast<std::size_t>(seq_[static_cast<std::size_t>(p)] - 1)];
    }

private:
    // The hop from u's exit to v's entry; after the last, to the end point if there is one.
    // Forced inline: the moves' loops call it most, and it was left out of line once.
    [[gnu::always_inline]] double d(std::int64_t u, std::int64_t v) const
    {
        if (v < 0) return hasEnd_ ? dEnd(u) : 0;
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
    bool movable(std::int64_t v) const { return precedence_.movable(v); }
    bool related() const { return precedence_.related(); }
    bool maySwap(std::int32_t b, std::int32_t bEnd, std::int32_t c, std::int32_t cEnd) const
    {
        return precedence_.maySwap(*list_, b, bEnd, c, cEnd);
    }
    bool aroundAfter(std::int32_t v, std::int32_t last) const
    {
        return precedence_.aroundAfter(*list_, v, last);
    }

    // The candidates found by the table's numbering, in the chain's: table node t + 1 is
    // entry t, as node v is order[v - 1]; node 0, the start point, is the same in both.
    void renumber(const TableNeighbours &found, const std::vector<std::int32_t> &order)
    {
        const auto nodes = static_cast<std::size_t>(m_ + 1);
        BulkVector<std::uint32_t> nodeOf(nodes);
        nodeOf[0] = 0;
        forEachPart(nodes, nodePart, [&](std::size_t, std::size_t from, std::size_t to) {
            for (std::size_t v = std::max<std::size_t>(1, from); v < to; ++v)
                nodeOf[static_cast<std::size_t>(order[v - 1]) + 1] = static_cast<std::uint32_t>(v);
        });
        auto node = [&](std::uint32_t t) { return t == UINT32_MAX ? t : nodeOf[t]; };
        succ_.resize(nodes * k_);
        pred_.resize((nodes - 1) * k_);
        forEachIndex(nodes, nodePart, [&](std::size_t v) {
            const std::size_t t = v == 0 ? 0 : static_cast<std::size_t>(order[v - 1]) + 1;
            for (std::size_t j = 0; j < k_; ++j)
                succ_[v * k_ + j] = node(found.succ[t * k_ + j]);
            if (v == 0) return;
            for (std::size_t j = 0; j < k_; ++j)
                pred_[(v - 1) * k_ + j] = node(found.pred[(t - 1) * k_ + j]);
        });
    }

    static bool gains(double gain, double scale) { return gain > 1e-9 * (scale + 1e-300); }

    std::int32_t next(std::int32_t v) const { return list_->next(v); }
    std::int32_t prev(std::int32_t v) const { return list_->prev(v); }
    // Whether u comes after v on the chain.
    bool after(std::int32_t u, std::int32_t v) const { return list_->before(v, u); }

    bool improveAt(std::int32_t v)
    {
        // The candidates' data lie all over memory: asked for at once, their misses overlap.
        for (std::size_t k = 0; k < look_; ++k) {
            const std::uint32_t c = pred_[static_cast<std::size_t>(v - 1) * k_ + k];
            const std::uint32_t s = succ_[static_cast<std::size_t>(v) * k_ + k];
            if (c != UINT32_MAX) {
                __builtin_prefetch(&exit_[c]);
                list_->prefetch(static_cast<std::int32_t>(c));
            }
            if (s != UINT32_MAX) {
                __builtin_prefetch(&entry_[s]);
                list_->prefetch(static_cast<std::int32_t>(s));
            }
        }
        for (std::int64_t len = 1; len <= limits_.runLimit(); ++len)
            if (orOpt(v, len)) return true;
        // On a large chain the long reversals after these moves find the short ones too:
        // looking for them here cost a fifth of the moves' time and shortened nothing.
        if (swapRuns(v)) return true;
        if (m_ <= limits_.largeChain && twoOpt(v)) return true;
        return limits_.lkDepth > 0 && sequenceAt(v);
    }

    // What the sequences of reversals see of the search.
    struct SequenceRoute {
        Search &s;
        std::int32_t next(std::int32_t v) const { return s.next(v); }
        std::int32_t prev(std::int32_t v) const { return s.prev(v); }
        bool after(std::int32_t u, std::int32_t v) const { return s.after(u, v); }
        double d(std::int32_t u, std::int32_t v) const { return u < 0 ? 0 : s.d(u, v); }
        std::size_t k() const { return s.k_; }
        std::int32_t succ(std::int32_t v, std::size_t j) const
        {
            const std::uint32_t c = s.succ_[static_cast<std::size_t>(v) * s.k_ + j];
            return c == UINT32_MAX ? -1 : static_cast<std::int32_t>(c);
        }
        std::int32_t pred(std::int32_t v, std::size_t j) const
        {
            if (v <= 0) return -1;
            const std::uint32_t c = s.pred_[static_cast<std::size_t>(v - 1) * s.k_ + j];
            return c == UINT32_MAX ? -1 : static_cast<std::int32_t>(c);
        }
        // The change of the run's inner hops when it is turned round, walking it; false
        // where it is too long, holds a node that may not move, or two related ones.
        bool priceTurn(std::int32_t first, std::int32_t last, double &inner) const
        {
            double forward = 0, turned = 0;
            std::int64_t steps = 0;
            for (std::int32_t u = first; u != last; u = s.next(u)) {
                if (!s.movable(u) || ++steps >= s.limits_.lkLongest) return false;
                const std::int32_t nu = s.next(u);
                forward += s.d(u, nu);
                turned += s.d(nu, u);
            }
            if (!s.movable(last)) return false;
            if (s.related())
                for (std::int32_t u = first;; u = s.next(u)) {
                    if (!s.aroundAfter(u, last)) return false;
                    if (u == last) break;
                }
            inner = forward - turned;
            return true;
        }
        void turn(std::int32_t first, std::int32_t last) { s.turnRun(first, last); }
        void unturn(std::int32_t first, std::int32_t last)
        {
            s.list_->turn(first, last);
            if (s.journaling_) s.journal_.pop_back();
        }
        void touch(std::int32_t v) { s.touched_.push_back(v); }
    };

    bool sequenceAt(std::int32_t v)
    {
        lk::Limits lim;
        lim.depth = limits_.lkDepth;
        for (int i = 0; i < 3; ++i)
            lim.breadth[i] = limits_.lkBreadth[i];
        SequenceRoute route{*this};
        double gain = 0;
        if (!lk::improve(route, lim, v, gain)) return false;
        gained_ += gain;
        return true;
    }

    // A run of an Or-opt move, taken out of the chain: its ends, the nodes around it, its
    // inner hops either way, and what taking it out saves.
    struct RunOut {
        std::int32_t first, last, before, behind;
        double inner = 0, innerTurned = 0, removed = 0;
    };
    RunOut takeOut(const std::int32_t *run, std::int64_t len) const
    {
        RunOut r{run[0], run[len - 1], prev(run[0]), next(run[len - 1])};
        for (std::int64_t i = 0; i + 1 < len; ++i) {
            r.inner += d(run[i], run[i + 1]);
            r.innerTurned += d(run[i + 1], run[i]);
        }
        r.removed = d(r.before, r.first) + d(r.last, r.behind) - d(r.before, r.behind);
        return r;
    }
    // The price of an Or-opt move, the one place it is counted: the gain of putting the run
    // between c and cn, the node after c, turned round or not; scale is what the gain is
    // judged against.
    double orOptGain(const RunOut &r, std::int32_t c, std::int32_t cn, bool turned,
                     double &scale) const
    {
        const double added = turned ? d(c, r.last) + r.innerTurned + d(r.first, cn)
                                    : d(c, r.first) + r.inner + d(r.last, cn);
        scale = r.removed + d(c, cn);
        return r.removed + d(c, cn) + r.inner - added;
    }

    // The run of len nodes from v moved next to one of its neighbours, however far along
    // the chain that lies.
    bool orOpt(std::int32_t v, std::int64_t len)
    {
        std::int32_t run[SearchLimits::mostRun];
        for (std::int64_t i = 0; i < len; ++i) {
            run[i] = i == 0 ? v : next(run[i - 1]);
            if (!movable(run[i])) return false;
        }
        const RunOut out = takeOut(run, len);
        const std::int32_t first = out.first, last = out.last;
        const std::int32_t before = out.before, behind = out.behind;
        const double inner = out.inner, innerTurned = out.innerTurned, removed = out.removed;
        auto inRun = [&](std::int32_t x) { return std::find(run, run + len, x) != run + len; };
        auto tryAt = [&](std::int32_t c, bool turned) {
            // Between c and the node after it; c outside the run and not just before it.
            if (c < 0 || c == before || inRun(c)) return false;
            const std::int32_t cn = next(c);
            double scale;
            const double gain = orOptGain(out, c, cn, turned, scale);
            if (!gains(gain, scale)) return false;
            if (!precedence_.mayMove(*list_, run, len, c, turned)) return false;
            gained_ += gain;
            moveRun(first, last, c, turned);
            touched_.insert(touched_.end(), {first, last, before, behind, c, cn});
            return true;
        };
        for (int turned = 0; turned < (len > 1 ? 2 : 1); ++turned) {
            const std::int32_t head = turned ? last : first, tail = turned ? first : last;
            // The neighbours come nearest first; on a large chain, a new hop no shorter than
            // what taking the run out saves ends the look, as the rest are farther still.
            const double limit =
                m_ > limits_.largeChain ? removed + (turned ? inner - innerTurned : 0) : HUGE_VAL;
            bool byPred = true, bySucc = true;
            for (std::size_t k = 0; k < look_ && (byPred || bySucc); ++k) {
                const std::uint32_t c = pred_[static_cast<std::size_t>(head - 1) * k_ + k];
                if (byPred && c != UINT32_MAX) {
                    if (d(static_cast<std::int32_t>(c), head) >= limit)
                        byPred = false;
                    else if (tryAt(static_cast<std::int32_t>(c), turned))
                        return true;
                }
                const std::uint32_t s = succ_[static_cast<std::size_t>(tail) * k_ + k];
                if (bySucc && s != UINT32_MAX && static_cast<std::int32_t>(s) != behind) {
                    if (d(tail, static_cast<std::int32_t>(s)) >= limit)
                        bySucc = false;
                    else if (tryAt(prev(static_cast<std::int32_t>(s)), turned))
                        return true;
                }
            }
        }
        return false;
    }

    // The run after x and the run after that change places, each keeping its direction:
    // x, B, C, D becomes x, C, B, D. C starts at a successor of x, and ends at a node
    // whose exit is near the entry of B's first node.
    bool swapRuns(std::int32_t x)
    {
        const std::int32_t b = next(x);
        if (b < 0) return false;
        const double was = d(x, b);
        // The candidates for C's end depend on B only: priced once, not for every start.
        struct End {
            std::int32_t node, behind;
            double toB, out; // hops cEnd -> b and cEnd -> behind
        } ends[SearchLimits::mostNeighbours];
        std::size_t endCount = 0;
        for (std::size_t j = 0; j < look_; ++j) {
            const std::uint32_t eu = pred_[static_cast<std::size_t>(b - 1) * k_ + j];
            if (eu == UINT32_MAX || eu == 0) continue;
            const auto cEnd = static_cast<std::int32_t>(eu);
            const std::int32_t behind = next(cEnd);
            ends[endCount++] = {cEnd, behind, d(cEnd, b), d(cEnd, behind)};
        }
        if (endCount == 0) return false;
        for (std::size_t i = 0; i < look_; ++i) {
            const std::uint32_t cu = succ_[static_cast<std::size_t>(x) * k_ + i];
            if (cu == UINT32_MAX || static_cast<std::int32_t>(cu) == b) continue;
            const auto c = static_cast<std::int32_t>(cu);
            const std::int32_t bEnd = prev(c);
            const double firstGain = was + d(bEnd, c) - d(x, c);
            if (firstGain <= 0) continue;
            int cAfterB = -1; // not yet known
            for (std::size_t j = 0; j < endCount; ++j) {
                const End &e = ends[j];
                const double removed = was + d(bEnd, c) + e.out;
                const double gain = firstGain + e.out - e.toB - d(bEnd, e.behind);
                if (!gains(gain, removed)) continue;
                if (cAfterB < 0) cAfterB = after(c, b) ? 1 : 0;
                if (!cAfterB) break;
                if (e.node != c && !after(e.node, c)) continue;
                if (!maySwap(b, bEnd, c, e.node)) continue;
                // The same swap either way: the shorter run moves.
                gained_ += gain;
                swapAfter(x, b, bEnd, c, e.node);
                touched_.insert(touched_.end(), {x, b, bEnd, c, e.node, e.behind});
                return true;
            }
        }
        return false;
    }

    // Whether the run b .. bEnd ends in fewer steps than c .. cEnd, walking both at once
    // for as long as a move of either would be short.
    bool shorterFirst(std::int32_t b, std::int32_t bEnd, std::int32_t c, std::int32_t cEnd) const
    {
        std::int32_t u = b, w = c;
        for (std::int64_t step = 0; step < ChainList::shortPath; ++step, u = next(u), w = next(w)) {
            if (u == bEnd) return true;
            if (w == cEnd) return false;
        }
        return false;
    }

    // Makes x -> y a hop by turning round the run from the node after x up to y.
    bool reverseAfter(std::int32_t x, std::int32_t y)
    {
        const std::int32_t nx = next(x);
        if (nx < 0 || nx == y) return false;
        // The new hops at the ends must gain by themselves: exact where entry and exit
        // coincide, as on closed contours, and it spares walking to far candidates. Asked
        // first, as it fails most often and reads only what the look has fetched.
        const std::int32_t ny = next(y);
        if (d(x, y) + d(nx, ny) >= d(x, nx) + d(y, ny)) return false;
        if (!after(y, x)) return false;
        double forward = 0, turned = 0;
        std::int64_t steps = 0;
        for (std::int32_t u = nx; u != y; u = next(u)) {
            if (!movable(u) || ++steps >= limits_.longestReversal) return false;
            forward += d(u, next(u));
            turned += d(next(u), u);
        }
        if (!movable(y)) return false;
        const double removed = d(x, nx) + d(y, ny) + forward;
        const double gain = removed - (d(x, y) + d(nx, ny) + turned);
        if (!gains(gain, removed)) return false;
        if (related())
            for (std::int32_t u = nx;; u = next(u)) {
                if (!aroundAfter(u, y)) return false;
                if (u == y) break;
            }
        gained_ += gain;
        turnRun(nx, y);
        touched_.insert(touched_.end(), {x, y, nx, ny});
        return true;
    }

    bool twoOpt(std::int32_t v)
    {
        for (std::size_t k = 0; k < look_; ++k) {
            const std::uint32_t s = succ_[static_cast<std::size_t>(v) * k_ + k];
            if (s != UINT32_MAX && reverseAfter(v, static_cast<std::int32_t>(s))) return true;
            const std::uint32_t c = pred_[static_cast<std::size_t>(v - 1) * k_ + k];
            if (c != UINT32_MAX && reverseAfter(static_cast<std::int32_t>(c), v)) return true;
            if (!limits_.bothEnds) continue;
            // The same hops made by turning the other side: v up to before s, c up to before v.
            if (s != UINT32_MAX && s != 0 && prev(v) >= 0 &&
                reverseAfter(prev(v), prev(static_cast<std::int32_t>(s))))
                return true;
            if (c != UINT32_MAX && c != 0 && prev(static_cast<std::int32_t>(c)) >= 0 &&
                reverseAfter(prev(static_cast<std::int32_t>(c)), prev(v)))
                return true;
        }
        return false;
    }

    ChainList *list_ = nullptr;
    SearchLimits limits_;
    std::deque<std::int32_t> queue_;
    std::vector<char> queued_;
    double gained_ = 0;
    bool kicking_ = false, journaling_ = false;
    std::vector<Logged> journal_;
    std::vector<char> reversible_, turned_; // by node; empty where nothing may turn
    BulkVector<std::int64_t> specials_; // by place, the count of nodes before it that are not plain
    std::int64_t m_;
    bool hasEnd_ = false; // whether the chain must end by a hop to end_
    Point3 end_{};
    std::size_t k_; // neighbours per node in succ_ and pred_
    std::size_t look_ = k_; // of them, how many the moves look at
    BulkVector<Point3> entry_, exit_;
    BulkVector<std::int32_t> seq_, pos_; // 32 bits: the moves write them all over
    BulkVector<std::uint32_t> succ_, pred_;
    std::vector<std::int32_t> touched_, reversed_;
    SearchPrecedence precedence_;
};

} // namespace

namespace {

// The travel of order from start, and on into end where given.
long double travelInto(const EntityTable &table, const std::vector<std::int32_t> &order,
                       const double (&start)[3], const Point3 *end)
{
    long double sum = travelOf(table, order, StartPoint{start[0], start[1], start[2]});
    if (end && !order.empty()) {
        const tpoly &p = table.polys[order.back()];
        const long double dx = p.rausx - end->x, dy = p.rausy - end->y, dz = p.rausz - end->z;
        sum += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return sum;
}

// One stretch of a chain, entered from start and left into end, improved on this thread.
void improveStretch(const EntityTable &table, std::vector<std::int32_t> &sub,
                    const double (&start)[3], const Point3 *end, const SearchLimits &limits)
{
    OnThisThreadOnly serial;
    Search search(table, sub, start, nullptr, nullptr, limits, {}, end);
    search.run();
    std::vector<std::int32_t> improved;
    search.result(sub, improved);
    if (travelInto(table, improved, start, end) < travelInto(table, sub, start, end))
        sub.swap(improved);
}

// A long chain improved between cuts on every core: each stretch but the first keeps its
// first node, the one before it ends into it, so that they are independent and the result
// the same on any count of cores.
void improveBetweenCuts(const EntityTable &table, std::vector<std::int32_t> &order,
                        const double (&start)[3], const std::vector<std::int64_t> &cuts,
                        const SearchLimits &limits)
{
    const auto n = static_cast<std::int64_t>(order.size());
    const std::vector<std::int32_t> was = order;
    runParts(cuts.size() - 1, [&](std::size_t j) {
        const std::int64_t first = cuts[j] + (j > 0 ? 1 : 0), to = cuts[j + 1];
        if (to - first < 3) return;
        double from[3] = {start[0], start[1], start[2]};
        if (j > 0) {
            const tpoly &p = table.polys[was[static_cast<std::size_t>(cuts[j])]];
            from[0] = p.rausx, from[1] = p.rausy, from[2] = p.rausz;
        }
        Point3 end{};
        if (to < n) {
            const tpoly &p = table.polys[was[static_cast<std::size_t>(to)]];
            end = {p.reinx, p.reiny, p.reinz};
        }
        std::vector<std::int32_t> sub(was.begin() + first, was.begin() + to);
        improveStretch(table, sub, from, to < n ? &end : nullptr, limits);
        std::copy(sub.begin(), sub.end(), order.begin() + first);
    });
}

// Stretches of fixed length; the next round cuts half a stretch later.
void improveInStretches(const EntityTable &table, std::vector<std::int32_t> &order,
                        const double (&start)[3], const SearchLimits &limits)
{
    const auto n = static_cast<std::int64_t>(order.size());
    const std::int64_t len = std::max<std::int64_t>(16, limits.stretchLength);
    for (int round = 0; round < limits.stretchRounds; ++round) {
        std::vector<std::int64_t> cuts{0};
        for (std::int64_t c = round % 2 ? len / 2 : len; c < n; c += len)
            cuts.push_back(c);
        cuts.push_back(n);
        improveBetweenCuts(table, order, start, cuts, limits);
    }
}

// The grid of tiles over the chain's entry points: columns by rows, about limits.tileNodes
// nodes a tile on an even spread. False where the points span no area.
struct TileGrid {
    double minX = 0, minY = 0, w = 0, h = 0;
    std::int64_t cols = 1, rows = 1;

    bool fit(const EntityTable &table, const std::vector<std::int32_t> &order, std::int64_t per)
    {
        double maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        minX = minY = HUGE_VAL;
        for (std::int32_t i : order) {
            const tpoly &p = table.polys[i];
            if (!std::isfinite(p.reinx) || !std::isfinite(p.reiny)) return false;
            minX = std::min(minX, p.reinx), maxX = std::max(maxX, p.reinx);
            minY = std::min(minY, p.reiny), maxY = std::max(maxY, p.reiny);
        }
        w = maxX - minX, h = maxY - minY;
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
        const double tiles = static_cast<double>(order.size()) / static_cast<double>(per);
        const double side = std::sqrt(w * h / std::max(1.0, tiles));
        cols = std::clamp<std::int64_t>(std::llround(w / side), 1, 4096);
        rows = std::clamp<std::int64_t>(std::llround(h / side), 1, 4096);
        return cols * rows > 1;
    }
    // The place along the walk of the tile holding (x, y): rows upward, every other one
    // walked leftward.
    std::int64_t placeOf(double x, double y) const
    {
        const auto c = std::clamp<std::int64_t>(static_cast<std::int64_t>((x - minX) / w * cols), 0, cols - 1);
        const auto r = std::clamp<std::int64_t>(static_cast<std::int64_t>((y - minY) / h * rows), 0, rows - 1);
        return r * cols + (r % 2 ? cols - 1 - c : c);
    }
    Point3 centreOf(std::int64_t place, double z) const
    {
        const std::int64_t r = place / cols, c = r % 2 ? cols - 1 - place % cols : place % cols;
        return {minX + (static_cast<double>(c) + 0.5) * w / static_cast<double>(cols),
                minY + (static_cast<double>(r) + 0.5) * h / static_cast<double>(rows), z};
    }
};

// The nodes of sub chained afresh, each the nearest entry to the exit before, from from:
// through a grid of cells of about two nodes each, nodes taken out as they are chained. Ties
// go to the node first in sub. Where the looks would cost more than a bound on crowded or
// sparse points, sub stays as it was.
void chainNearest(const EntityTable &table, std::vector<std::int32_t> &sub, const double (&from)[3])
{
    const std::size_t n = sub.size();
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (std::int32_t i : sub) {
        const tpoly &p = table.polys[i];
        minX = std::min(minX, p.reinx), maxX = std::max(maxX, p.reinx);
        minY = std::min(minY, p.reiny), maxY = std::max(maxY, p.reiny);
    }
    const double w = std::max(maxX - minX, 1e-9), h = std::max(maxY - minY, 1e-9);
    const double side = std::sqrt(w * h * 2 / static_cast<double>(n));
    const auto nx = std::clamp<std::int64_t>(static_cast<std::int64_t>(w / side) + 1, 1, 2048);
    const auto ny = std::clamp<std::int64_t>(static_cast<std::int64_t>(h / side) + 1, 1, 2048);
    const double cw = w / static_cast<double>(nx), ch = h / static_cast<double>(ny);
    const auto cellOf = [&](double v, double lo, double size, std::int64_t count) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>((v - lo) / size), 0, count - 1);
    };
    std::vector<std::vector<std::uint32_t>> cells(static_cast<std::size_t>(nx * ny));
    for (std::size_t k = 0; k < n; ++k) {
        const tpoly &p = table.polys[sub[k]];
        cells[static_cast<std::size_t>(cellOf(p.reiny, minY, ch, ny) * nx + cellOf(p.reinx, minX, cw, nx))]
            .push_back(static_cast<std::uint32_t>(k));
    }
    std::vector<std::int32_t> chained;
    chained.reserve(n);
    double at[3] = {from[0], from[1], from[2]};
    std::int64_t looks = 256 * static_cast<std::int64_t>(n) + (1 << 20);
    while (chained.size() < n) {
        const std::int64_t cx = cellOf(at[0], minX, cw, nx), cy = cellOf(at[1], minY, ch, ny);
        double best = HUGE_VAL;
        std::size_t bestCell = 0, bestSlot = 0;
        std::uint32_t bestK = UINT32_MAX;
        for (std::int64_t ring = 0; ring < std::max(nx, ny); ++ring) {
            // Every node beyond this ring lies farther than its inner edge from at.
            const double reach = (static_cast<double>(ring) - 1) * std::min(cw, ch);
            if (ring > 0 && reach > 0 && reach * reach > best) break;
            for (std::int64_t y = cy - ring; y <= cy + ring; ++y) {
                if (y < 0 || y >= ny) continue;
                const bool edge = y == cy - ring || y == cy + ring;
                for (std::int64_t x = cx - ring; x <= cx + ring; x += edge ? 1 : 2 * ring) {
                    if (x >= 0 && x < nx) {
                        const auto c = static_cast<std::size_t>(y * nx + x);
                        looks -= 1 + static_cast<std::int64_t>(cells[c].size());
                        for (std::size_t s = 0; s < cells[c].size(); ++s) {
                            const std::uint32_t k = cells[c][s];
                            const tpoly &p = table.polys[sub[k]];
                            const double dx = p.reinx - at[0], dy = p.reiny - at[1], dz = p.reinz - at[2];
                            const double d = dx * dx + dy * dy + dz * dz;
                            if (d < best || (d == best && k < bestK))
                                best = d, bestK = k, bestCell = c, bestSlot = s;
                        }
                    }
                    if (ring == 0) break;
                }
            }
        }
        if (looks < 0) return;
        std::vector<std::uint32_t> &cell = cells[bestCell];
        cell.erase(cell.begin() + static_cast<std::ptrdiff_t>(bestSlot));
        const tpoly &p = table.polys[sub[bestK]];
        chained.push_back(sub[bestK]);
        at[0] = p.rausx, at[1] = p.rausy, at[2] = p.rausz;
    }
    sub.swap(chained);
}

// A long chain cut by the plane into tiles, each tile's nodes chained afresh and searched on
// every core from the border with the tile before into the one with the next: no tile
// depends on another's result, so the bytes do not depend on the count of cores. True, with
// the tiles' chain in order, where it is shorter than order.
bool chainInTiles(const EntityTable &table, std::vector<std::int32_t> &order,
                    const double (&start)[3], const SearchLimits &limits,
                    std::vector<std::int64_t> &middles)
{
    TileGrid grid;
    if (!grid.fit(table, order, std::max<std::int64_t>(16, limits.tileNodes))) return false;
    const auto tiles = static_cast<std::size_t>(grid.cols * grid.rows);
    std::vector<std::vector<std::int32_t>> members(tiles);
    for (std::int32_t i : order)
        members[static_cast<std::size_t>(grid.placeOf(table.polys[i].reinx, table.polys[i].reiny))]
            .push_back(i);
    // The moves of long chains: a tile's own kicked search by places costs more than it buys
    // before the moves over the whole chain.
    SearchLimits inner = limits;
    inner.tileNodes = 0;
    inner.stretchLength = 0;
    inner.placeReversalsUpTo = 0;
    const auto border = [&](std::size_t a, std::size_t b) {
        const Point3 p = grid.centreOf(static_cast<std::int64_t>(a), start[2]);
        const Point3 q = grid.centreOf(static_cast<std::int64_t>(b), start[2]);
        return Point3{(p.x + q.x) / 2, (p.y + q.y) / 2, start[2]};
    };
    runParts(tiles, [&](std::size_t j) {
        std::vector<std::int32_t> &sub = members[j];
        if (sub.size() < 3) return;
        double from[3] = {start[0], start[1], start[2]};
        if (j > 0) {
            const Point3 b = border(j - 1, j);
            from[0] = b.x, from[1] = b.y;
        }
        const Point3 end = j + 1 < tiles ? border(j, j + 1) : Point3{};
        chainNearest(table, sub, from);
        improveStretch(table, sub, from, j + 1 < tiles ? &end : nullptr, inner);
    });
    std::vector<std::int32_t> tiled;
    tiled.reserve(order.size());
    middles.clear();
    for (const auto &sub : members) {
        middles.push_back(static_cast<std::int64_t>(tiled.size() + sub.size() / 2));
        tiled.insert(tiled.end(), sub.begin(), sub.end());
    }
    const StartPoint at{start[0], start[1], start[2]};
    if (!(travelOf(table, tiled, at) < travelOf(table, order, at))) return false;
    order.swap(tiled);
    return true;
}

} // namespace

void improveChain(const EntityTable &table, std::vector<std::int32_t> &order,
                  const double (&start)[3], const Containment *inside, TableNeighbours *found,
                  const SearchLimits &limits, ChainTurns *turns)
{
    if (turns) turns->turned.assign(static_cast<std::size_t>(table.anzpoly), 0);
    if (order.size() < 3) return;
    const bool turnable = turns && turns->reversible.size() == static_cast<std::size_t>(table.anzpoly);
    if (!turnable && (!inside || inside->empty()) && limits.tileNodes > 0 &&
        static_cast<std::int64_t>(order.size()) > limits.stretchesFrom) {
        // The tiles' chain, where shorter, is the start of the moves over the whole chain,
        // which mend the tiles' borders; each keeps the shorter, so the whole is never longer.
        std::vector<std::int32_t> tiled = order;
        std::vector<std::int64_t> middles;
        if (chainInTiles(table, tiled, start, limits, middles)) {
            if (limits.tileBorderStretches) {
                // Stretches from one tile's middle to the next's, each holding one border.
                std::vector<std::int64_t> cuts{0};
                for (std::int64_t m : middles)
                    if (m > cuts.back() + 16) cuts.push_back(m);
                if (cuts.size() > 1 && cuts.back() + 16 >= static_cast<std::int64_t>(tiled.size()))
                    cuts.pop_back();
                cuts.push_back(static_cast<std::int64_t>(tiled.size()));
                SearchLimits inner = limits;
                inner.tileNodes = 0;
                inner.stretchLength = 0;
                inner.placeReversalsUpTo = limits.borderPlaceReversalsUpTo;
                improveBetweenCuts(table, tiled, start, cuts, inner);
            }
            SearchLimits whole = limits;
            whole.tileNodes = 0;
            whole.stretchLength = 0;
            improveChain(table, tiled, start, nullptr, found, whole);
            order.swap(tiled);
            return;
        }
    }
    if (!turnable && (!inside || inside->empty()) && limits.stretchLength > 0 &&
        static_cast<std::int64_t>(order.size()) > limits.stretchesFrom) {
        // First the moves on the whole linked chain, which carry the greedy chain's last
        // nodes back among the first; then the deeper search in stretches.
        SearchLimits whole = limits;
        whole.placeReversalsUpTo = 0;
        whole.reversalSweeps = 0;
        whole.stretchLength = 0;
        improveChain(table, order, start, nullptr, found, whole);
        improveInStretches(table, order, start, limits);
        return;
    }
    const StartPoint from{start[0], start[1], start[2]};
    const bool turning = turns && turns->reversible.size() == static_cast<std::size_t>(table.anzpoly);
    Search search(table, order, start, inside, found, limits,
                  turning ? turns->reversible : std::span<const char>{});
    search.run();
    std::vector<std::int32_t> improved;
    search.result(order, improved);
    // The search counts in doubles; the exact travel decides, with the entries it turned.
    if (turning && search.anyTurned()) {
        std::vector<char> turned;
        search.turnedEntries(order, turned);
        std::vector<std::int32_t> turnOf(turned.size(), turnAsWritten);
        for (std::size_t i = 0; i < turned.size(); ++i)
            if (turned[i]) turnOf[i] = turnReversed;
        if (travelOf(turnedTable(table, turnOf), improved, from) < travelOf(table, order, from)) {
            order.swap(improved);
            turns->turned.swap(turned);
        }
        return;
    }
    if (travelOf(table, improved, from) < travelOf(table, order, from)) order.swap(improved);
}
