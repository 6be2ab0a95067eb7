#include "arcpointcache.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using preview::ArcPointCache;

bool samePoints(const Tmypoi *a, const Tmypoi *b)
{
    return std::memcmp(a, b, 11 * sizeof(Tmypoi)) == 0;
}

Tmypoi expected[11];

const Tmypoi *fresh(const EntityTable &t, std::int32_t i)
{
    arcPoints(arcRecipeOf(t.polys[i]), expected);
    return expected;
}

TEST(ArcPointCache, GivesTheArcsPointsThroughRefillsEditsAndOtherTables)
{
    // Two entries, so that the third arc empties it; the second table has other arcs at the
    // same places.
    EntityTable a, b;
    for (int k = 0; k < 3; ++k) {
        addArc(a, k * 10, 0, 3 + k, 10 * k, 200);
        addArc(b, 0, k * 10, 1 + k, 0, 0);
    }
    ArcPointCache cache(2);
    const std::int32_t visits[] = {0, 1, 0, 2, 1, 0, 2, 2};
    for (std::int32_t i : visits) {
        EXPECT_TRUE(samePoints(cache.points(a, i), fresh(a, i))) << "a " << i;
        EXPECT_TRUE(samePoints(cache.points(b, i), fresh(b, i))) << "b " << i;
    }
    // The recipe changed in place, as an edited table's: the points follow it.
    Tmypoi *recipe = const_cast<Tmypoi *>(a.polys[1].psData);
    ASSERT_TRUE(samePoints(cache.points(a, 1), fresh(a, 1)));
    recipe[1].x = 7.5; // the radius
    EXPECT_TRUE(samePoints(cache.points(a, 1), fresh(a, 1)));
    recipe[0].y = -4; // the centre
    EXPECT_TRUE(samePoints(cache.points(a, 1), fresh(a, 1)));
}

TEST(ArcPointCache, DrawnPointsAreTheCachesOrFreshOrTheEntitysOwn)
{
    EntityTable t;
    addPoly(t, {{1, 2}, {3, 4}});
    addArc(t, 5, 5, 2, 30, 120);
    ArcPointCache cache(8);
    Tmypoi scratch[11];
    EXPECT_EQ(preview::drawnPoints(t, 0, &cache, scratch), t.polys[0].psData);
    EXPECT_EQ(preview::drawnPoints(t, 1, &cache, scratch), cache.points(t, 1));
    const Tmypoi *computed = preview::drawnPoints(t, 1, nullptr, scratch);
    EXPECT_EQ(computed, scratch);
    EXPECT_TRUE(samePoints(computed, fresh(t, 1)));
}

} // namespace
