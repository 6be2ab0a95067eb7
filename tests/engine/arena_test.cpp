#include "arena.h"

#include <gtest/gtest.h>

#include <vector>

// Taking over another sequence's elements, for every way the two ends can fall
// on the blocks: empty, a part of a block, one block, more than one.
TEST(ChunkedVector, TakeAllKeepsEveryElementInOrder)
{
    const std::size_t sizes[] = {0, 1, 3, 4, 5, 7, 8, 9, 13};
    for (std::size_t a : sizes) {
        for (std::size_t b : sizes) {
            ChunkedVector<int, 2> first, second; // blocks of four
            std::vector<int> expected;
            for (std::size_t i = 0; i < a; ++i)
                expected.push_back(first.emplaceBack() = static_cast<int>(i));
            for (std::size_t i = 0; i < b; ++i)
                expected.push_back(second.emplaceBack() = static_cast<int>(100 + i));
            first.takeAll(second);
            ASSERT_EQ(first.size(), a + b) << a << " + " << b;
            EXPECT_TRUE(second.empty());
            std::vector<int> got;
            for (std::size_t i = 0; i < first.size(); ++i)
                got.push_back(first[i]);
            EXPECT_EQ(got, expected) << a << " + " << b;
            // Growing on after it still works.
            first.emplaceBack() = -1;
            EXPECT_EQ(first[a + b], -1);
            EXPECT_EQ(first.size(), a + b + 1);
        }
    }
}
