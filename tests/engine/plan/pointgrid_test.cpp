/*
 * Checks a point grid's nearest search against a plain scan of the whole set, and checks which
 * point sets the grid refuses to build on. Layouts are drawn from a generator with a fixed seed,
 * built into a grid and queried, and the answers must match by number and distance with no
 * tolerance. Two further tests cover what build turns down and what a query returns when its bound
 * of cells runs out. A grid has to be built with success before it is queried, so the return of
 * build is looked at first.
 */
#include "pointgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The want nearest by squared distance, ties by number, by looking at every point.
std::vector<std::pair<double, std::uint32_t>> bruteNearest(const std::vector<Point3> &pts,
                                                           const Point3 &q, std::size_t want)
{
    std::vector<std::pair<double, std::uint32_t>> all;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double dx = q.x - pts[i].x, dy = q.y - pts[i].y, dz = q.z - pts[i].z;
        all.emplace_back(dx * dx + dy * dy + dz * dz, static_cast<std::uint32_t>(i));
    }
    // Pairs compare by distance first and by number second: of two points at distance 4, numbered
    // 9 and 3, number 3 comes first. The grid is held to this tie rule.
    std::sort(all.begin(), all.end());
    all.resize(std::min(want, all.size()));
    return all;
}

struct Layout {
    const char *name;
    std::vector<Point3> (*make)(std::mt19937 &);
};

// A layout that builds needs at least 200 points, because the test takes the first 200 as queries.
const Layout layouts[] = {
    {"spread over a sheet",
     [](std::mt19937 &rng) {
         std::uniform_real_distribution<double> x(0, 3000), y(0, 1500);
         std::vector<Point3> pts(3000);
         for (Point3 &p : pts)
             p = {x(rng), y(rng), 0};
         return pts;
     }},
    {"on a lattice, full of equal distances",
     [](std::mt19937 &rng) {
         std::uniform_int_distribution<int> x(0, 60), y(0, 40);
         std::vector<Point3> pts(2500);
         for (Point3 &p : pts)
             p = {double(x(rng)), double(y(rng)), 0};
         return pts;
     }},
    {"along one line",
     [](std::mt19937 &rng) {
         std::uniform_real_distribution<double> x(-50, 50);
         std::vector<Point3> pts(1000);
         for (Point3 &p : pts)
             p = {x(rng), 7, 0};
         return pts;
     }},
    {"at a z of their own",
     [](std::mt19937 &rng) {
         std::uniform_real_distribution<double> x(0, 100);
         std::vector<Point3> pts(2000);
         for (Point3 &p : pts)
             p = {x(rng), x(rng), -12.5};
         return pts;
     }},
    {"far from the origin, on a lattice",
     [](std::mt19937 &rng) {
         std::uniform_int_distribution<int> x(0, 80), y(0, 50);
         std::vector<Point3> pts(2500);
         // Steps of 0.125 are exact in a double even near 1e9, where neighbouring doubles lie
         // about 1.2e-7 apart, so equal distances stay equal and the order by number is really put
         // to the test.
         for (Point3 &p : pts)
             p = {1e9 + x(rng) * 0.125, -3e8 + y(rng) * 0.125, 0};
         return pts;
     }},
    {"a dense cluster far from a few others",
     [](std::mt19937 &rng) {
         std::normal_distribution<double> near(0, 0.5);
         std::vector<Point3> pts;
         // 400 of the 440 points lie within a few units of (10000, -5000) and the other 40 near
         // the origin, so nearly the whole extent is empty.
         for (int i = 0; i < 400; ++i)
             pts.push_back({near(rng) + 1e4, near(rng) - 5e3, 0});
         for (int i = 0; i < 40; ++i)
             pts.push_back({double(i * 13 % 7), double(i), 0});
         return pts;
     }},
};

} // namespace

// Every query, inside the points' extent or far outside it, gets what looking at every
// point gets, in the same order, also where fewer points exist than are wanted.
TEST(PointGrid, NearestAsLookingAtEveryPoint)
{
    for (const Layout &layout : layouts) {
        std::mt19937 rng(7);
        const std::vector<Point3> pts = layout.make(rng);
        PointGrid grid;
        if (!grid.build(pts)) {
            // Only a crowded layout may be refused; the cluster is one.
            EXPECT_EQ(std::string(layout.name), "a dense cluster far from a few others");
            continue;
        }
        EXPECT_EQ(grid.byCell().size(), pts.size()) << layout.name;
        std::vector<Point3> queries(pts.begin(), pts.begin() + 200);
        std::uniform_real_distribution<double> far(-1e5, 1e5);
        for (int i = 0; i < 50; ++i)
            queries.push_back({far(rng), far(rng), pts[0].z});
        for (std::size_t want : {std::size_t(1), std::size_t(7), pts.size() + 3}) {
            std::vector<std::uint32_t> found(want);
            std::vector<double> dist(want);
            for (const Point3 &q : queries) {
                const auto expected = bruteNearest(pts, q, want);
                // The bound is far more cells than a query could scan, so giving up plays no part
                // here.
                const std::size_t n =
                    grid.nearest(q, want, found.data(), dist.data(), std::size_t(-2));
                ASSERT_EQ(n, expected.size()) << layout.name;
                for (std::size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(found[k], expected[k].second) << layout.name << ", want " << want;
                    // Exact equality needs the grid to sum the squared differences as bruteNearest
                    // does; another order of operations could change the last bit.
                    ASSERT_EQ(dist[k], expected[k].first) << layout.name;
                }
            }
        }
    }
}

TEST(PointGrid, RefusesPointsItCannotPlaceOrThatCrowdOneCell)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Point3> many(500, Point3{1, 2, 0});
    for (int i = 0; i < 500; ++i)
        many.push_back({double(i), double(i % 17), 0});
    // In the overflow case both x values are finite, but their difference, 3.4e308, is beyond the
    // largest double, about 1.8e308.
    const std::pair<const char *, std::vector<Point3>> cases[] = {
        {"none", {}},
        {"an infinite coordinate", {{0, 0, 0}, {inf, 1, 0}, {2, 2, 0}}},
        {"a NaN", {{0, 0, 0}, {1, nan, 0}, {2, 2, 0}}},
        {"half of them at one place", many},
        {"extents that overflow", {{-1.7e308, 0, 0}, {1.7e308, 1, 0}}},
        {"more than one z", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0.5}}},
    };
    for (const auto &[name, pts] : cases) {
        PointGrid grid;
        EXPECT_FALSE(grid.build(pts)) << name;
    }
}

// A query far outside the points, or in a wide empty stretch, would scan cells by the
// thousand: it gives up once past its bound, and within the bound still answers exactly.
TEST(PointGrid, GivesUpPastItsBoundOfCells)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(0, 100);
    std::vector<Point3> pts(4000);
    for (Point3 &p : pts)
        p = {x(rng), x(rng), 0};
    PointGrid grid;
    ASSERT_TRUE(grid.build(pts));
    std::uint32_t found[7];
    double dist[7];
    // 4000 points on a 100 by 100 square make 0.4 per unit of area, so seven lie within about 2.4
    // units of the middle, while the other query is almost 1e7 units from the closest point.
    const Point3 far{1e7, 50, 0}, near{50, 50, 0};
    EXPECT_EQ(grid.nearest(far, 7, found, dist, 256), PointGrid::gaveUp);
    EXPECT_EQ(grid.nearest(near, 7, found, dist, 256), 7u);
    const auto expected = bruteNearest(pts, near, 7);
    for (std::size_t k = 0; k < 7; ++k)
        EXPECT_EQ(found[k], expected[k].second);
}
