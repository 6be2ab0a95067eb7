#include "arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Every way the two ends can fall on the blocks: empty, a part of a block, one
// block, more than one; with a first block that grows, also on its sizes.
template <class Vector> void checkTakeAll(const std::vector<std::size_t> &sizes)
{
    for (std::size_t a : sizes) {
        for (std::size_t b : sizes) {
            Vector first, second;
            std::vector<int> expected;
            for (std::size_t i = 0; i < a; ++i)
                expected.push_back(first.emplaceBack() = static_cast<int>(i));
            for (std::size_t i = 0; i < b; ++i)
                expected.push_back(second.emplaceBack() = static_cast<int>(100000 + i));
            first.takeAll(second);
            ASSERT_EQ(first.size(), a + b) << a << " + " << b;
            EXPECT_TRUE(second.empty());
            std::vector<int> got;
            for (std::size_t i = 0; i < first.size(); ++i)
                got.push_back(first[i]);
            EXPECT_EQ(got, expected) << a << " + " << b;
            // Growing on after it still works, across the next block too.
            for (std::size_t i = 0; i < Vector::blockSize + 1; ++i)
                first.emplaceBack() = -static_cast<int>(i) - 1;
            EXPECT_EQ(first[a + b], -1);
            EXPECT_EQ(first[a + b + Vector::blockSize], -static_cast<int>(Vector::blockSize) - 1);
            EXPECT_EQ(first[0], a ? 0 : (b ? 100000 : -1));
        }
    }
}

} // namespace

TEST(ChunkedVector, TakeAllKeepsEveryElementInOrder)
{
    checkTakeAll<ChunkedVector<int, 2>>({0, 1, 3, 4, 5, 7, 8, 9, 13}); // blocks of four
    // Blocks of 4096, the first starting at 1024 and doubling.
    checkTakeAll<ChunkedVector<int, 12>>({0, 1, 1023, 1024, 1025, 2048, 4095, 4096, 4097, 9000});
    // Blocks of 256 KB, cut from slabs of 128 blocks; the first block moves into a
    // slab as it grows past 64 KB, before it is full.
    checkTakeAll<ChunkedVector<int, 16>>({0, 1, 16383, 16384, 16385, 40000, 65537, 65536 * 3 + 7});
}

// Grown at once and then written by index, on sizes that end in the first block as it grows,
// on a block's edge and past a slab: the same elements as one by one, and it grows on after.
TEST(ChunkedVector, GrowToHoldsWhatIsWrittenByIndex)
{
    const std::size_t sizes[] = {0, 1, 1023, 1025, 16384, 65535, 65536, 65537, 65536 * 129 + 5};
    for (std::size_t n : sizes) {
        ChunkedVector<int, 16> v;
        v.emplaceBack() = -1;
        v.growTo(n + 1);
        ASSERT_EQ(v.size(), n + 1) << n;
        for (std::size_t i = 1; i <= n; ++i)
            v[i] = static_cast<int>(i);
        v.emplaceBack() = -2;
        std::size_t wrong = v[0] != -1 || v[n + 1] != -2;
        for (std::size_t i = 1; i <= n; ++i)
            wrong += v[i] != static_cast<int>(i);
        EXPECT_EQ(wrong, 0u) << n;
        v.growTo(1); // never shrinks
        EXPECT_EQ(v.size(), n + 2) << n;
    }
}

TEST(ChunkedVector, TakeAllAcrossSlabs)
{
    ChunkedVector<int, 16> first, second;
    const std::size_t a = 65536 * 129 + 7, b = 65536 * 130 + 3;
    for (std::size_t i = 0; i < a; ++i)
        first.emplaceBack() = static_cast<int>(i);
    for (std::size_t i = 0; i < b; ++i)
        second.emplaceBack() = static_cast<int>(a + i);
    first.takeAll(second);
    ASSERT_EQ(first.size(), a + b);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < a + b; ++i)
        wrong += first[i] != static_cast<int>(i);
    EXPECT_EQ(wrong, 0u);
}

TEST(ChunkedVector, TakeAllOfManyPartsKeepsTheirOrder)
{
    // Small parts between large ones, and a start that is empty, part of a block or
    // a block and a bit; the shifts run last part first, to show they are independent.
    const std::vector<std::size_t> parts{5, 4097, 0, 1, 9000, 4096, 3, 12000};
    for (const std::size_t own : {0, 100, 4100}) {
        ChunkedVector<int, 12> all;
        std::vector<int> expected;
        for (std::size_t i = 0; i < own; ++i)
            expected.push_back(all.emplaceBack() = static_cast<int>(i));
        std::vector<ChunkedVector<int, 12>> vectors(parts.size());
        std::vector<ChunkedVector<int, 12> *> pointers;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            for (std::size_t i = 0; i < parts[k]; ++i)
                expected.push_back(vectors[k].emplaceBack() =
                                       static_cast<int>(100000 * (k + 1) + i));
            pointers.push_back(&vectors[k]);
        }
        all.takeAllOf(pointers.data(), pointers.size(), [](std::size_t count, const auto &work) {
            for (std::size_t k = count; k-- > 0;)
                work(k);
        });
        ASSERT_EQ(all.size(), expected.size()) << own;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            wrong += all[i] != expected[i];
        EXPECT_EQ(wrong, 0u) << own;
        for (const auto &v : vectors)
            EXPECT_TRUE(v.empty());
    }
}

// Runs of every length, some longer than a chunk, closed while the chunks grow from
// their first size past the ones on large pages: each keeps its place and its values.
TEST(Arena, ClosedRunsStayAsTheyWereWhileChunksGrow)
{
    Arena<std::uint64_t> arena;
    struct Run {
        const std::uint64_t *data;
        std::size_t size;
        std::uint64_t first;
    };
    std::vector<Run> runs;
    std::uint64_t next = 0;
    // About 12 MB in all, so that chunks of 1 MB and more are cut too.
    for (std::size_t k = 0; next < (std::size_t(12) << 20) / sizeof(std::uint64_t); ++k) {
        const std::size_t size = k % 7 == 6 ? 70000 + k : k % 5;
        arena.open();
        const std::uint64_t first = next;
        for (std::size_t i = 0; i < size / 2; ++i)
            arena.push(next++);
        std::uint64_t *more = arena.extend(size - size / 2);
        for (std::size_t i = 0; i < size - size / 2; ++i)
            more[i] = next++;
        runs.push_back({arena.close(), size, first});
    }
    for (const Run &run : runs)
        for (std::size_t i = 0; i < run.size; ++i)
            ASSERT_EQ(run.data[i], run.first + i) << "run of " << run.size;
}
