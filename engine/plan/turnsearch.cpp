#include "turnsearch.h"

#include "helperthread.h"
#include "pointgrid.h"

#include <algorithm>
#include <cmath>

namespace {

using End = TurnRoute::End;

double dist(const End &a, const End &b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Neighbours per end: enough to find most gaining reversals.
constexpr std::size_t neighbours = 8;
// The longest run reversed: each reversal walks it.
constexpr std::size_t longestRun = 4096;
// Ends per part of the neighbours' queries.
constexpr std::size_t endPart = 1 << 14;
// Sweeps over the chain at most; each finds fewer gains than the one before.
constexpr int mostSweeps = 40;

struct Search {
    TurnRoute &r;
    End start;
    std::size_t n;
    std::vector<std::uint32_t> near; // per end (2 k + 0 entry of k as first given, + 1 exit)
    std::vector<std::uint32_t> pos;  // end's owner's place, by owner
    std::vector<char> flipped;       // by owner: its ends swapped since the start
    std::vector<std::uint32_t> at;   // place -> owner

    bool flipOne(std::size_t k)
    {
        if (!r.reversible[k]) return false;
        const End &from = k == 0 ? start : r.exit[k - 1];
        double before = dist(from, r.entry[k]), after = dist(from, r.exit[k]);
        if (k + 1 < n) {
            before += dist(r.exit[k], r.entry[k + 1]);
            after += dist(r.entry[k], r.entry[k + 1]);
        }
        if (!(after < before - 1e-12 * (before + 1))) return false;
        turn(k);
        return true;
    }

    void turn(std::size_t k)
    {
        std::swap(r.entry[k], r.exit[k]);
        flipped[at[k]] ^= 1;
    }

    // Reverses places a + 1 .. b, each turned: the hops a -> a + 1 and b -> b + 1 change.
    bool tryReverse(std::size_t a, std::size_t b)
    {
        if (b <= a + 1 || b - a > longestRun) return false;
        const double before = dist(r.exit[a], r.entry[a + 1]) +
                              (b + 1 < n ? dist(r.exit[b], r.entry[b + 1]) : 0.0);
        const double after = dist(r.exit[a], r.exit[b]) +
                             (b + 1 < n ? dist(r.entry[a + 1], r.entry[b + 1]) : 0.0);
        if (!(after < before - 1e-12 * (before + 1))) return false;
        for (std::size_t k = a + 1; k <= b; ++k)
            if (!r.reversible[k]) return false;
        for (std::size_t i = a + 1, j = b; i < j; ++i, --j) {
            std::swap(r.entry[i], r.entry[j]);
            std::swap(r.exit[i], r.exit[j]);
            std::swap(r.id[i], r.id[j]);
            std::swap(at[i], at[j]);
        }
        for (std::size_t k = a + 1; k <= b; ++k) {
            turn(k);
            pos[at[k]] = static_cast<std::uint32_t>(k);
        }
        return true;
    }

    // The hop from place a's exit to a neighbour end that is some place's exit.
    bool reverseFrom(std::size_t a)
    {
        const std::uint32_t owner = at[a];
        const std::uint32_t exitEnd = 2 * owner + (flipped[owner] ? 0 : 1);
        for (std::size_t q = 0; q < neighbours; ++q) {
            const std::uint32_t e = near[exitEnd * neighbours + q];
            if (e == ~0u) break;
            const std::uint32_t o = e / 2;
            if (o == owner) continue;
            // Is end e the current exit of its owner?
            if ((e % 2 == 1) == (flipped[o] != 0)) continue;
            const std::size_t b = pos[o];
            if (b > a ? tryReverse(a, b) : tryReverse(b, a)) return true;
        }
        return false;
    }
};

} // namespace

bool improveTurns(TurnRoute &r, const double (&start)[3])
{
    const std::size_t n = r.entry.size();
    if (n == 0) return false;
    Search s{r, {start[0], start[1], start[2]}, n, {}, {}, {}, {}};
    s.flipped.assign(n, 0);
    s.pos.resize(n);
    s.at.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        s.pos[k] = s.at[k] = static_cast<std::uint32_t>(k);
    // The ends' neighbours, fixed: ends do not move, only which of two is the exit. The grid
    // keeps the points it is built of: they need not stay beside it.
    PointGrid grid;
    bool reversals = false;
    if (n > 2) {
        std::vector<Point3> ends(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            ends[2 * k] = {r.entry[k].x, r.entry[k].y, r.entry[k].z};
            ends[2 * k + 1] = {r.exit[k].x, r.exit[k].y, r.exit[k].z};
        }
        reversals = grid.build(ends);
    }
    auto endAt = [&](std::size_t e) {
        const End &v = e % 2 ? r.exit[e / 2] : r.entry[e / 2];
        return Point3{v.x, v.y, v.z};
    };
    if (reversals) {
        s.near.assign(2 * n * neighbours, ~0u);
        // Each end's neighbours on their own: the queries run on every core.
        forEachPart(2 * n, endPart, [&](std::size_t, std::size_t from, std::size_t to) {
            std::uint32_t found[neighbours + 2];
            double d[neighbours + 2];
            for (std::size_t e = from; e < to; ++e) {
                const std::size_t got = grid.nearest(endAt(e), neighbours + 2, found, d);
                if (got == PointGrid::gaveUp) continue;
                std::size_t q = 0;
                for (std::size_t i = 0; i < got && q < neighbours; ++i)
                    if (found[i] / 2 != e / 2) s.near[e * neighbours + q++] = found[i];
            }
        });
    }
    bool changed = false;
    for (int sweep = 0; sweep < mostSweeps; ++sweep) {
        bool gained = false;
        for (std::size_t k = 0; k < n; ++k) {
            gained = s.flipOne(k) || gained;
            if (reversals && k + 1 < n) gained = s.reverseFrom(k) || gained;
        }
        changed = changed || gained;
        if (!gained) break;
    }
    return changed;
}
