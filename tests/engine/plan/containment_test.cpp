#include "containment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The outline test as it was before its turns were taken from double precision: every
// turn in extended precision. The two must agree on every point.
bool insideByExtendedTurns(const Tmypoi &q, const std::vector<Tmypoi> &pts)
{
    const std::size_t n = pts.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Tmypoi &a = pts[j], &b = pts[i];
        const long double cross =
            (static_cast<long double>(b.x) - a.x) * (static_cast<long double>(q.y) - a.y) -
            (static_cast<long double>(b.y) - a.y) * (static_cast<long double>(q.x) - a.x);
        const int t = (cross > 0) - (cross < 0);
        if (t == 0 && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x) &&
            q.y >= std::min(a.y, b.y) && q.y <= std::max(a.y, b.y))
            return false;
        if ((a.y <= q.y) != (b.y <= q.y)) {
            const bool upward = b.y > a.y;
            if ((upward && t > 0) || (!upward && t < 0)) inside = !inside;
        }
    }
    return inside;
}

} // namespace

// Points on, next to and far from the sides of random polygons, at scales where the
// double-precision turn rounds, underflows or overflows.
TEST(Containment, OutlineTestAgreesWithExtendedTurnsEverywhere)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1, 1), along(0, 1);
    const struct {
        double scale, offset;
    } scales[] = {{1, 0},      {30, 1500},       {1e-3, 1e9}, {1, 1e15},
                  {1e-300, 0}, {1e-310, 1e-305}, {1e200, 0},  {1e150, 1e160}};
    long checked = 0;
    for (const auto &s : scales) {
        for (int polygon = 0; polygon < 300; ++polygon) {
            std::vector<Tmypoi> pts;
            const int n = 3 + polygon % 8;
            for (int i = 0; i < n; ++i)
                pts.push_back({s.offset + s.scale * unit(rng), s.offset + s.scale * unit(rng), 0});
            for (int k = 0; k < 60; ++k) {
                const Tmypoi &a = pts[static_cast<std::size_t>(k % n)];
                const Tmypoi &b = pts[static_cast<std::size_t>((k + 1) % n)];
                const double t = along(rng);
                Tmypoi q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0};
                // On the side as rounded, a few units in the last place off it, or anywhere.
                if (k % 3 == 1) {
                    q.x = std::nextafter(q.x, k % 2 ? INFINITY : -INFINITY);
                    q.y = std::nextafter(q.y, k % 4 ? INFINITY : -INFINITY);
                } else if (k % 3 == 2) {
                    q = {s.offset + s.scale * unit(rng), s.offset + s.scale * unit(rng), 0};
                }
                if (k % 10 == 0) q = a; // a corner
                ASSERT_EQ(strictlyInside(q, pts), insideByExtendedTurns(q, pts))
                    << "scale " << s.scale << " offset " << s.offset << " polygon " << polygon
                    << " point " << k;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 8 * 300 * 60);
}
