#include "containment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

// A point in units of a power of two, in which every double of the test is a whole number:
// the fan below counts in integers, exactly, whatever the doubles round.
struct GridPoint {
    std::int64_t x, y;
};

int orientation(const GridPoint &a, const GridPoint &b, const GridPoint &q)
{
    const __int128 cross = static_cast<__int128>(b.x - a.x) * (q.y - a.y) -
                           static_cast<__int128>(b.y - a.y) * (q.x - a.x);
    return (cross > 0) - (cross < 0);
}

bool onSegment(const GridPoint &a, const GridPoint &b, const GridPoint &q)
{
    return orientation(a, b, q) == 0 && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x) &&
           q.y >= std::min(a.y, b.y) && q.y <= std::max(a.y, b.y);
}

// The even-odd rule without crossing a ray: the polygon's fan of triangles from its first
// corner covers a point inside an odd number of times. Empty where the count says nothing,
// on a side of a fan triangle that is no side of the polygon, and where a side's turn is
// nearer to zero than extended precision, whose sign the outline test takes, can tell.
std::optional<bool> insideByFan(const GridPoint &q, const std::vector<GridPoint> &pts)
{
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const GridPoint &a = pts[i], &b = pts[(i + 1) % n];
        if (onSegment(a, b, q)) return false; // on the outline
        const __int128 l = static_cast<__int128>(b.x - a.x) * (q.y - a.y),
                       r = static_cast<__int128>(b.y - a.y) * (q.x - a.x);
        const __int128 cross = l > r ? l - r : r - l, size = (l < 0 ? -l : l) + (r < 0 ? -r : r);
        if (cross != 0 && cross < (size >> 60)) return std::nullopt;
    }
    bool inside = false;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const GridPoint &a = pts[0], &b = pts[i], &c = pts[i + 1];
        if ((i > 1 && onSegment(a, b, q)) || (i + 2 < n && onSegment(a, c, q)))
            return std::nullopt;
        const int o1 = orientation(a, b, q), o2 = orientation(b, c, q), o3 = orientation(c, a, q);
        if (o1 != 0 && o1 == o2 && o2 == o3) inside = !inside;
    }
    return inside;
}

} // namespace

// Points on, next to and far from the sides of random polygons, self-crossing ones among
// them, at scales where the double-precision turn rounds, underflows or overflows.
TEST(Containment, OutlineTestAgreesWithTheFanOfTriangles)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1, 1), along(0, 1);
    const struct {
        double scale, offset;
    } scales[] = {{1, 0},      {30, 1500},       {1e-3, 1e9}, {1, 1e15},
                  {1e-300, 0}, {1e-310, 1e-305}, {1e200, 0},  {1e150, 1e160}};
    long checked = 0;
    for (const auto &s : scales) {
        // The unit: 2^-60 of the largest coordinate, or the smallest subnormal.
        const int u = std::max(-1074, std::ilogb(s.offset + s.scale) - 60);
        auto snap = [&](double v) { return std::ldexp(std::nearbyint(std::ldexp(v, -u)), u); };
        auto inUnits = [&](const Tmypoi &p) {
            return GridPoint{static_cast<std::int64_t>(std::ldexp(p.x, -u)),
                             static_cast<std::int64_t>(std::ldexp(p.y, -u))};
        };
        for (int polygon = 0; polygon < 300; ++polygon) {
            std::vector<Tmypoi> pts;
            std::vector<GridPoint> grid;
            const int n = 3 + polygon % 8;
            for (int i = 0; i < n; ++i) {
                Tmypoi p{snap(s.offset + s.scale * unit(rng)), snap(s.offset + s.scale * unit(rng)), 0};
                // Every fourth polygon drawn in axis-parallel steps, as parts are.
                if (polygon % 4 == 0 && i > 0) (i % 2 ? p.y : p.x) = i % 2 ? pts.back().y : pts.back().x;
                pts.push_back(p);
                grid.push_back(inUnits(p));
            }
            for (int k = 0; k < 60; ++k) {
                const Tmypoi &a = pts[static_cast<std::size_t>(k % n)];
                const Tmypoi &b = pts[static_cast<std::size_t>((k + 1) % n)];
                // On a side as rounded, beyond its end, a few units in the last place off
                // it, or anywhere.
                const double t = k % 7 == 3 ? 1 + along(rng) : along(rng);
                Tmypoi q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0};
                if (k % 3 == 1) {
                    q.x = std::nextafter(q.x, k % 2 ? INFINITY : -INFINITY);
                    q.y = std::nextafter(q.y, k % 4 ? INFINITY : -INFINITY);
                } else if (k % 3 == 2) {
                    q = {s.offset + s.scale * unit(rng), s.offset + s.scale * unit(rng), 0};
                }
                if (k % 10 == 0) q = a; // a corner
                q = {snap(q.x), snap(q.y), 0};
                const std::optional<bool> expected = insideByFan(inUnits(q), grid);
                if (!expected) continue;
                ASSERT_EQ(strictlyInside(q, pts), *expected)
                    << "scale " << s.scale << " offset " << s.offset << " polygon " << polygon
                    << " point " << k;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 8 * 300 * 50);
}
