#include "plainroute.h"

#include "kicks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

class PlainSearch {
public:
    PlainSearch(const PlainStretch &s, const SearchLimits &limits)
        : in_(s.entry.data()), out_(s.exit.data()),
          reversible_(s.reversible.empty() ? nullptr : s.reversible.data()),
          turned_(s.turned.empty() ? nullptr : s.turned.data()), sorted_(s.nearestFirst),
          seq_(s.seq.data()), pos_(s.pos.data()), succ_(s.succ.data()),
          k_(s.k), lo_(s.lo), hi_(s.hi), last_(static_cast<std::int64_t>(s.seq.size()) - 1),
          end_(s.end), runs_(limits.runLimit()), longest_(std::max<std::int64_t>(2, limits.plainLongest)),
          queued_(s.seq.size(), 0)
    {
        ring_.resize(s.seq.size() + 1);
    }

    double run(const SearchLimits &limits, std::uint64_t seed)
    {
        for (std::int64_t p = lo_; p <= hi_; ++p)
            enqueue(at(p));
        settle(limits.movesPerNode * (hi_ - lo_ + 1) + 1024);
        kickAll(limits, seed);
        return gained_;
    }

private:
    static double dist(const Point3 &a, const Point3 &b)
    {
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The hop from u's exit to v's entry, and on to the end after the last.
    double d(std::int64_t u, std::int64_t v) const
    {
        if (u < 0 || (v < 0 && !end_)) return 0;
        return dist(out_[u], v < 0 ? *end_ : in_[v]);
    }
    // The shortest hop between u and v either way round: no new hop between them is shorter.
    double least(std::int64_t u, std::int64_t v) const
    {
        if (!reversible_) return dist(out_[u], in_[v]);
        return std::min(std::min(dist(out_[u], in_[v]), dist(out_[u], out_[v])),
                        std::min(dist(in_[u], in_[v]), dist(in_[u], out_[v])));
    }
    // The hops at the ends of places from .. to once turned round: in from a, out to e.
    double dInto(std::int64_t a, std::int64_t c) const { return a < 0 ? 0 : dist(out_[a], out_[c]); }
    double dOutOf(std::int64_t b, std::int64_t e) const
    {
        if (e < 0 && !end_) return 0;
        return dist(in_[b], e < 0 ? *end_ : in_[e]);
    }
    std::int64_t at(std::int64_t p) const { return p > last_ || p < 0 ? -1 : seq_[p]; }
    std::int64_t pos(std::int64_t v) const { return pos_[v]; }
    static bool gains(double gain, double scale) { return gain > 1e-9 * (scale + 1e-300); }

    void enqueue(std::int64_t v)
    {
        if (v <= 0 || queued_[static_cast<std::size_t>(v)]) return;
        const std::int64_t p = pos(v);
        if (p < lo_ - 1 || p > hi_ + 1) return;
        queued_[static_cast<std::size_t>(v)] = 1;
        ring_[tail_] = static_cast<std::int32_t>(v);
        tail_ = tail_ + 1 == ring_.size() ? 0 : tail_ + 1;
        ++queuedCount_;
    }
    std::int64_t pop()
    {
        const std::int32_t v = ring_[head_];
        head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
        --queuedCount_;
        queued_[static_cast<std::size_t>(v)] = 0;
        return v;
    }

    // The moves from the queued nodes and from those they touch, until none gains or the
    // budget is spent; the queue is left empty.
    void settle(std::int64_t budget)
    {
        while (queuedCount_ > 0) {
            const std::int64_t v = pop();
            if (budget <= 0) continue;
            if (improveAt(v)) {
                --budget;
                enqueue(v);
            }
        }
    }

    // Places i .. j turned round; logged while a kick is tried.
    void turn(std::int64_t i, std::int64_t j)
    {
        std::reverse(seq_ + i, seq_ + j + 1);
        for (std::int64_t p = i; p <= j; ++p)
            pos_[seq_[p]] = static_cast<std::int32_t>(p);
        if (reversible_)
            for (std::int64_t p = i; p <= j; ++p) {
                const std::int32_t v = seq_[p];
                if (!reversible_[v]) continue;
                std::swap(in_[v], out_[v]);
                turned_[v] ^= 1;
            }
        if (journaling_) journal_.emplace_back(i, j);
    }

    // Turns places i .. j round where that gains: the hops into and out of them change.
    bool tryTurn(std::int64_t i, std::int64_t j)
    {
        if (i < lo_ || j > hi_ || j <= i || j - i >= longest_) return false;
        const std::int64_t a = at(i - 1), b = at(i), c = at(j), e = at(j + 1);
        const double removed = d(a, b) + d(c, e);
        const double gain = removed - dInto(a, c) - dOutOf(b, e);
        if (!gains(gain, removed)) return false;
        turn(i, j);
        gained_ += gain;
        for (std::int64_t t : {a, b, c, e})
            enqueue(t);
        return true;
    }

    bool improveAt(std::int64_t v)
    {
        const std::int64_t pv = pos(v);
        if (pv < lo_ || pv > hi_) return false;
        return twoOpt(v, pv) || orOpt(pv);
    }

    // Each new hop at v made by one of the two reversals on either side that make a hop
    // between v and candidate c; a new hop no shorter than the one of v's it replaces
    // gains nothing, and where the candidates come nearest first, the rest neither.
    bool twoOpt(std::int64_t v, std::int64_t pv)
    {
        const double dNext = d(v, at(pv + 1)), dPrev = d(at(pv - 1), v);
        const double bound = std::max(dNext, dPrev);
        for (std::size_t j = 0; j < k_; ++j) {
            const std::uint32_t cu = succ_[static_cast<std::size_t>(v) * k_ + j];
            if (cu == UINT32_MAX) continue;
            const auto c = static_cast<std::int64_t>(cu);
            // The hops exit to exit and entry to entry that the turns make, in turn.
            const double outs = dist(out_[v], out_[c]), ins = dist(in_[v], in_[c]);
            if (sorted_ && least(v, c) >= bound) break;
            const std::int64_t pc = pos(c);
            if (pc > pv) {
                if (outs < dNext && tryTurn(pv + 1, pc)) return true;
                if (ins < dPrev && tryTurn(pv, pc - 1)) return true;
            } else {
                if (outs < dNext && tryTurn(pc + 1, pv)) return true;
                if (ins < dPrev && tryTurn(pc, pv - 1)) return true;
            }
        }
        return false;
    }

    // The runs of up to runs_ nodes that begin or end at v, each carried next to a
    // candidate of one of its ends, in its direction or turned round.
    bool orOpt(std::int64_t pv)
    {
        for (std::int64_t len = 1; len <= runs_; ++len) {
            if (pv + len - 1 <= hi_ && moveRun(pv, pv + len - 1)) return true;
            if (len > 1 && pv - len + 1 >= lo_ && moveRun(pv - len + 1, pv)) return true;
        }
        return false;
    }

    bool moveRun(std::int64_t i, std::int64_t e)
    {
        const std::int64_t a = at(i - 1), b = at(e + 1), f = at(i), l = at(e);
        const double removed = d(a, f) + d(l, b) - d(a, b);
        if (removed <= 0) return false;
        // q: the place the run goes after; q + 1 the node it goes before.
        auto tryAt = [&](std::int64_t q, bool turned) {
            if (q < lo_ - 1 || q > hi_ || (q >= i - 1 && q <= e)) return false;
            if (std::abs(q - i) >= longest_) return false;
            const std::int64_t p = at(q), n = at(q + 1);
            const double added = turned ? dInto(p, l) + dOutOf(f, n) : d(p, f) + d(l, n);
            const double gain = removed + d(p, n) - added;
            if (!gains(gain, removed + d(p, n))) return false;
            for (std::int64_t t : {a, b, f, l, p, n})
                enqueue(t);
            carry(i, e, q, turned);
            gained_ += gain;
            return true;
        };
        for (const bool fromFirst : {true, false}) {
            const std::int64_t end = fromFirst ? f : l;
            for (std::size_t j = 0; j < k_; ++j) {
                const std::uint32_t cu = succ_[static_cast<std::size_t>(end) * k_ + j];
                if (cu == UINT32_MAX) continue;
                const auto c = static_cast<std::int64_t>(cu);
                if (sorted_ && least(end, c) >= removed) break;
                const std::int64_t pc = pos(c);
                const bool single = i == e;
                // c then the run's end next to it, or that end then c.
                if (tryAt(pc, !fromFirst && !single)) return true;
                if (tryAt(pc - 1, fromFirst && !single)) return true;
            }
        }
        return false;
    }

    // Places i .. e carried to after place q, turned round or not, by turning places.
    void carry(std::int64_t i, std::int64_t e, std::int64_t q, bool turned)
    {
        const std::int64_t len = e - i + 1;
        if (q > e) {
            turn(i, q);                 // M' R'
            turn(i, q - len);           // M R'
            if (!turned) turn(q - len + 1, q);
        } else {
            turn(q + 1, e);             // R' M'
            turn(q + 1 + len, e);       // R' M
            if (!turned) turn(q + 1, q + len);
        }
    }

    void undo()
    {
        journaling_ = false;
        for (auto it = journal_.rbegin(); it != journal_.rend(); ++it)
            turn(it->first, it->second);
        journal_.clear();
    }

    // x, B, C, D becomes x, C, B, D for two runs of 1 .. longestKick nodes drawn at random,
    // repaired from the six ends; kept only where the whole gains.
    void kickAll(const SearchLimits &limits, std::uint64_t seed)
    {
        const std::int64_t nodes = hi_ - lo_ + 1;
        const std::int64_t longest = std::max<std::int64_t>(1, limits.plainLongestKick);
        // Where nodes turn round, long reversals gain more often and cost more: fewer
        // kicks, and shorter turns in their repair.
        const double perNode = reversible_ ? limits.turningKicksPerNode : limits.plainKicksPerNode;
        if (nodes < 4 || perNode <= 0) return;
        const auto count = std::min(limits.mostPlainKicks,
                                    static_cast<std::int64_t>(perNode * static_cast<double>(nodes)));
        if (reversible_) longest_ = std::max<std::int64_t>(2, limits.turningRepairLongest);
        kicks::Draw draw(seed);
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t x = lo_ - 1 + draw.below(nodes);
            const std::int64_t lenB = 1 + draw.below(longest), lenC = 1 + draw.below(longest);
            const std::int64_t end = x + lenB + lenC;
            if (end > hi_) continue;
            const std::int64_t b = at(x + 1), bEnd = at(x + lenB), c = at(x + lenB + 1),
                               cEnd = at(end), behind = at(end + 1), xv = at(x);
            const double removed = d(xv, b) + d(bEnd, c) + d(cEnd, behind);
            const double before = gained_;
            gained_ += removed - (d(xv, c) + d(cEnd, b) + d(bEnd, behind));
            journal_.clear();
            journaling_ = true;
            turn(x + 1, end);
            turn(x + 1, x + lenC);
            turn(x + lenC + 1, end);
            for (std::int64_t t : {xv, b, bEnd, c, cEnd, behind})
                enqueue(t);
            settle(limits.movesPerNode * 16);
            journaling_ = false;
            if (gains(gained_ - before, removed)) continue;
            undo();
            gained_ = before;
        }
    }

    Point3 *in_, *out_;
    const char *reversible_;
    char *turned_;
    bool sorted_;
    std::int32_t *seq_, *pos_;
    const std::uint32_t *succ_;
    std::size_t k_;
    std::int64_t lo_, hi_, last_;
    const Point3 *end_;
    std::int64_t runs_, longest_;
    std::vector<char> queued_;
    std::vector<std::int32_t> ring_;
    std::size_t head_ = 0, tail_ = 0;
    std::int64_t queuedCount_ = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> journal_;
    bool journaling_ = false;
    double gained_ = 0;
};

} // namespace

double improvePlainStretch(const PlainStretch &stretch, const SearchLimits &limits,
                           std::uint64_t seed)
{
    if (stretch.hi - stretch.lo < 2 || stretch.k == 0) return 0;
    PlainSearch search(stretch, limits);
    return search.run(limits, seed);
}
