#include "entitytable.h"
#include "ordering.h"
#include "plainorder.h"
#include "rankfeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {


struct Entry {
    double ex, ey, ez; // entry point
    double xx, xy, xz; // exit point
};

EntityTable tableOf(const std::vector<Entry> &entries)
{
    EntityTable t;
    for (const Entry &e : entries) {
        tpoly &p = t.polys.emplaceBack();
        p.reinx = e.ex, p.reiny = e.ey, p.reinz = e.ez;
        p.rausx = e.xx, p.rausy = e.xy, p.rausz = e.xz;
        ++t.anzpoly;
    }
    return t;
}

std::vector<int> ranks(const std::vector<Entry> &entries, SortCriterion c, StartPoint s = {})
{
    EntityTable t = tableOf(entries);
    orderTablePlain(t, c, s);
    std::vector<int> out;
    for (int i = 0; i < t.anzpoly; ++i)
        out.push_back(t.polys[i].nr);
    return out;
}

Entry at(double x, double y, double z = 0)
{
    return {x, y, z, x, y, z};
}

} // namespace

TEST(Ordering, ThreeEntitiesUnderEachCriterion)
{
    std::vector<Entry> abc = {{30, 40, 0, 100, 0, 0}, at(0, 60), at(90, 0)};
    EXPECT_EQ(ranks(abc, SortCriterion::LastPart), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(ranks(abc, SortCriterion::Origin), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranks(abc, SortCriterion::LeftEdge), (std::vector<int>{1, 0, 2}));
}

TEST(Ordering, EmptyAndSingle)
{
    EXPECT_TRUE(ranks({}, SortCriterion::LastPart).empty());
    for (auto c : {SortCriterion::LastPart, SortCriterion::Origin, SortCriterion::LeftEdge})
        EXPECT_EQ(ranks({at(5, 5)}, c), std::vector<int>{0});
}

TEST(Ordering, TiesKeepTableOrder)
{
    // Every step ties: all entries 10 away, all exits back at the start.
    std::vector<Entry> chain = {{10, 0, 0, 0, 0, 0}, {0, 10, 0, 0, 0, 0}, {-10, 0, 0, 0, 0, 0}};
    EXPECT_EQ(ranks(chain, SortCriterion::LastPart), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranks(chain, SortCriterion::Origin), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranks({at(5, 0), at(5, 9), at(5, -3)}, SortCriterion::LeftEdge),
              (std::vector<int>{0, 1, 2}));
}

TEST(Ordering, DistancesCountZExceptOnTheLeftEdge)
{
    std::vector<Entry> e = {at(0, 0, 50), at(40, 0, 0)};
    EXPECT_EQ(ranks(e, SortCriterion::LastPart), (std::vector<int>{1, 0}));
    EXPECT_EQ(ranks(e, SortCriterion::Origin), (std::vector<int>{1, 0}));
    EXPECT_EQ(ranks({at(5, 1000, 0), at(6, 0, 0)}, SortCriterion::LeftEdge),
              (std::vector<int>{0, 1}));
}

TEST(Ordering, LeftEdgePrecision)
{
    // Near 10^10 neighbouring doubles are about 1.9e-6 apart.
    EXPECT_EQ(ranks({at(1e-7, 0), at(0, 0)}, SortCriterion::LeftEdge), (std::vector<int>{0, 1}));
    EXPECT_EQ(ranks({at(1e-5, 0), at(0, 0)}, SortCriterion::LeftEdge), (std::vector<int>{1, 0}));
    // The distance is an absolute value: the mirror image ties.
    EXPECT_EQ(ranks({at(0, 0), at(-2e10, 0)}, SortCriterion::LeftEdge), (std::vector<int>{0, 1}));
    EXPECT_EQ(ranks({at(-2e10, 0), at(0, 0)}, SortCriterion::LeftEdge), (std::vector<int>{0, 1}));
}

TEST(Ordering, OriginMeasuresFromTheStartEveryTime)
{
    // From the start point (0, 0, 0): 1 is nearest, then 2; chaining would pick 3 after 1.
    std::vector<Entry> e = {{50, 0, 0, 50, 0, 0}, {0, 0, 1, 100, 100, 0}, at(60, 0)};
    EXPECT_EQ(ranks(e, SortCriterion::Origin), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(ranks(e, SortCriterion::LastPart), (std::vector<int>{2, 0, 1}));
    // Chaining starts from the start point.
    EXPECT_EQ(ranks({at(0, 0), at(100, 0)}, SortCriterion::LastPart, {100, 0, 0}),
              (std::vector<int>{1, 0}));
}

TEST(Ordering, StartPointPrecision)
{
    // B and A lie 2^-52 right and left of 1; the start point lies 2^-60 left of 1,
    // which only extended precision holds. Criterion 2 sees A nearer; criterion 1
    // starts from the start point rounded to a double (1), where they tie.
    const double a = 1 - std::ldexp(1.0, -52), b = 1 + std::ldexp(1.0, -52);
    const StartPoint s{1 - std::ldexp(1.0L, -60), 0, 0};
    EXPECT_EQ(ranks({at(b, 0), at(a, 0)}, SortCriterion::Origin, s), (std::vector<int>{1, 0}));
    EXPECT_EQ(ranks({at(b, 0), at(a, 0)}, SortCriterion::LastPart, s), (std::vector<int>{0, 1}));
}
