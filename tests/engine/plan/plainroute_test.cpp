#include "plainroute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Points of a case: node 0 the start, the rest by pattern.
enum class Pattern { Uniform, OnALine, Coincident, Lines };

std::vector<Point3> casePoints(std::size_t n, Pattern pattern, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1000);
    std::vector<Point3> pts(n + 1);
    pts[0] = {-5, -5, 0};
    for (std::size_t v = 1; v <= n; ++v) {
        const double x = u(rng), y = u(rng);
        switch (pattern) {
        case Pattern::Uniform: pts[v] = {x, y, 0}; break;
        case Pattern::OnALine: pts[v] = {x, 2 * x, 0}; break;
        // Groups of four at one point: ties everywhere.
        case Pattern::Coincident: pts[v] = pts[v % 4 == 1 || v < 4 ? v : v - 1]; break;
        case Pattern::Lines: pts[v] = {x, y, 0}; break;
        }
    }
    return pts;
}

// The k nearest other nodes of each, nearest first, never the start.
std::vector<std::uint32_t> nearest(const std::vector<Point3> &pts, std::size_t k)
{
    std::vector<std::uint32_t> rows(pts.size() * k, UINT32_MAX);
    for (std::size_t v = 0; v < pts.size(); ++v) {
        std::vector<std::pair<double, std::uint32_t>> by;
        for (std::size_t w = 1; w < pts.size(); ++w)
            if (w != v)
                by.push_back({std::hypot(pts[v].x - pts[w].x, pts[v].y - pts[w].y),
                              static_cast<std::uint32_t>(w)});
        std::sort(by.begin(), by.end());
        for (std::size_t j = 0; j < k && j < by.size(); ++j)
            rows[v * k + j] = by[j].second;
    }
    return rows;
}

// From each node's exit to the next one's entry, and on to end where given.
double travel(const std::vector<Point3> &entry, const std::vector<Point3> &exit,
              const std::vector<std::int32_t> &seq, const Point3 *end)
{
    auto hop = [](const Point3 &a, const Point3 &b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                         (a.z - b.z) * (a.z - b.z));
    };
    double sum = end ? hop(exit[static_cast<std::size_t>(seq.back())], *end) : 0;
    for (std::size_t p = 1; p < seq.size(); ++p)
        sum += hop(exit[static_cast<std::size_t>(seq[p - 1])], entry[static_cast<std::size_t>(seq[p])]);
    return sum;
}

struct Case {
    const char *name;
    std::size_t n;
    Pattern pattern;
    std::int64_t keptBefore, keptAfter; // places left alone at either end
    void (*change)(SearchLimits &);
    bool intoEnd = false; // the chain goes on to a point after its last node
};

const Case cases[] = {
    {"whole chain", 400, Pattern::Uniform, 0, 0, [](SearchLimits &) {}},
    {"inner stretch, both ends stay", 400, Pattern::Uniform, 37, 51, [](SearchLimits &) {}},
    {"no kicks", 300, Pattern::Uniform, 0, 0, [](SearchLimits &l) { l.plainKicksPerNode = 0; }},
    {"long kicks, short turns", 300, Pattern::Uniform, 10, 0,
     [](SearchLimits &l) {
         l.plainLongestKick = 200;
         l.plainLongest = 8;
         l.longestRun = 6;
     }},
    {"points on a line", 200, Pattern::OnALine, 0, 3, [](SearchLimits &) {}},
    {"coincident points", 200, Pattern::Coincident, 5, 5, [](SearchLimits &) {}},
    {"tiny stretch", 6, Pattern::Uniform, 1, 1, [](SearchLimits &) {}},
    {"ends into a point", 300, Pattern::Uniform, 0, 0, [](SearchLimits &) {}, true},
    {"lines that turn round, and points", 300, Pattern::Lines, 4, 4,
     [](SearchLimits &) {}, true},
};

} // namespace

// On every case the search leaves a permutation with its places and nodes agreeing, every
// place outside the stretch as it was, a travel never longer (on into the end point where
// there is one), shorter by what it reports,
// and the same result twice.
TEST(PlainRoute, KeepsTheChainAndItsEnds)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point3> pts = casePoints(c.n, c.pattern, 3);
        // Lines: odd nodes from their point 12 along x and 5 along y, which may turn round;
        // even nodes stay points.
        std::vector<Point3> entry = pts, exit = pts;
        std::vector<char> reversible;
        if (c.pattern == Pattern::Lines) {
            reversible.assign(pts.size(), 0);
            for (std::size_t v = 1; v < pts.size(); v += 2) {
                exit[v] = {pts[v].x + 12, pts[v].y + 5, 0};
                reversible[v] = 1;
            }
        }
        const std::size_t k = 8;
        const std::vector<std::uint32_t> succ = nearest(pts, k);
        std::vector<std::int32_t> first;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::int32_t> seq(pts.size()), pos(pts.size());
            for (std::size_t v = 0; v < pts.size(); ++v)
                seq[v] = pos[v] = static_cast<std::int32_t>(v);
            const std::vector<std::int32_t> before = seq;
            std::vector<Point3> in = entry, out = exit;
            std::vector<char> turned(pts.size(), 0);
            SearchLimits limits;
            c.change(limits);
            const Point3 end{1500, 1200, 0};
            PlainStretch s;
            s.entry = in;
            s.exit = out;
            s.reversible = reversible;
            if (!reversible.empty()) s.turned = turned;
            s.seq = seq;
            s.pos = pos;
            s.succ = succ;
            s.k = k;
            s.nearestFirst = reversible.empty();
            s.lo = 1 + c.keptBefore;
            s.hi = static_cast<std::int64_t>(c.n) - c.keptAfter;
            s.end = c.intoEnd ? &end : nullptr;
            const double was = travel(entry, exit, seq, s.end);
            const double gained = improvePlainStretch(s, limits, 99);
            const double now = travel(in, out, seq, s.end);
            EXPECT_LE(now, was);
            EXPECT_NEAR(was - now, gained, 1e-6 * was);
            if (c.n >= 200 && c.pattern == Pattern::Uniform) {
                EXPECT_LT(now, was * 0.5);
            }
            for (std::size_t v = 0; v < pts.size(); ++v) {
                EXPECT_EQ(seq[static_cast<std::size_t>(pos[v])], static_cast<std::int32_t>(v));
                // A node turned round has its ends swapped, and only one that may turn.
                const bool swapped = turned[v] != 0;
                EXPECT_TRUE(!swapped || reversible[v]) << v;
                const Point3 &wantIn = swapped ? exit[v] : entry[v];
                EXPECT_TRUE(in[v].x == wantIn.x && in[v].y == wantIn.y) << v;
            }
            for (std::int64_t p = 0; p < s.lo; ++p)
                EXPECT_EQ(seq[static_cast<std::size_t>(p)], before[static_cast<std::size_t>(p)]);
            for (std::int64_t p = s.hi + 1; p <= static_cast<std::int64_t>(c.n); ++p)
                EXPECT_EQ(seq[static_cast<std::size_t>(p)], before[static_cast<std::size_t>(p)]);
            if (pass == 0)
                first = seq;
            else
                EXPECT_EQ(seq, first);
        }
    }
}
