#include "searchprecedence.h"

#include "containment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Entry 0 is a contour around entries 1 and 2; entry 3 is free. Node k + 1 is entry k; the
// chain starts with both holes, then their contour: 0, 2, 3, 1, 4.
struct Fixture {
    Containment inside;
    SearchPrecedence precedence;
    std::vector<std::int32_t> seq{0, 2, 3, 1, 4}, pos{0, 3, 1, 2, 4};
    ChainList list{seq};
    Fixture()
    {
        inside.start = {0, 0, 1, 2, 2};
        inside.containers = {0, 0};
        inside.innerCount = {2, 0, 0, 0};
        precedence.unrelated(5);
        precedence.relate(inside, {0, 1, 2, 3});
    }
};

TEST(SearchPrecedence, MovesKeepEveryHoleBeforeItsContour)
{
    const Fixture f;
    struct Case {
        std::vector<std::int32_t> run;
        std::int32_t c;
        bool turned, allowed;
    } cases[] = {
        {{2}, 3, false, true},    // a hole behind the other hole
        {{2}, 1, false, false},   // a hole behind its contour
        {{1}, 0, false, false},   // the contour ahead of its holes
        {{1}, 4, false, true},    // the contour farther on
        {{4}, 0, false, true},    // a free entry anywhere
        {{2, 3}, 1, true, false}, // both holes turned round behind their contour
        {{3, 1}, 0, true, false}, // a hole and its contour turned round
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.precedence.mayMove(f.list, c.run.data(),
                                       static_cast<std::int64_t>(c.run.size()), c.c, c.turned),
                  c.allowed)
            << "run from " << c.run[0] << " after " << c.c;
}

TEST(SearchPrecedence, SwapsTurnsAndFixedNodes)
{
    const Fixture f;
    EXPECT_FALSE(f.precedence.maySwap(f.list, 2, 3, 1, 1)); // the holes behind their contour
    EXPECT_TRUE(f.precedence.maySwap(f.list, 1, 1, 4, 4));  // the contour behind a free entry
    EXPECT_TRUE(f.precedence.aroundAfter(f.list, 2, 3));
    EXPECT_FALSE(f.precedence.aroundAfter(f.list, 2, 1));
    EXPECT_TRUE(f.precedence.mayTurn(f.seq.data(), f.pos.data(), 1, 2));
    EXPECT_FALSE(f.precedence.mayTurn(f.seq.data(), f.pos.data(), 1, 3));
    EXPECT_FALSE(f.precedence.movable(0)); // the start point
    EXPECT_TRUE(f.precedence.movable(1));
    EXPECT_TRUE(f.precedence.relatesAny(1));
    EXPECT_FALSE(f.precedence.relatesAny(4));
}

} // namespace
