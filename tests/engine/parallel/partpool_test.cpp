#include "helperthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(PartPool, EveryPartRunsOnceAlsoNestedAndFromTwoThreads)
{
    // Parts that run parts of their own, from two callers at once: each caller takes
    // parts too, so none waits for a part that no thread runs.
    auto count = [](std::vector<std::atomic<int>> &runs) {
        runParts(runs.size(), [&](std::size_t part) {
            std::vector<std::atomic<int>> inner(5);
            runParts(inner.size(), [&](std::size_t k) { ++inner[k]; });
            for (const auto &k : inner)
                EXPECT_EQ(k.load(), 1);
            ++runs[part];
        });
    };
    for (const std::size_t parts : {0, 1, 2, 3, 64}) {
        std::vector<std::atomic<int>> a(parts), b(parts);
        std::thread other([&] { count(b); });
        count(a);
        other.join();
        for (std::size_t k = 0; k < parts; ++k) {
            EXPECT_EQ(a[k].load(), 1) << parts << " parts, part " << k;
            EXPECT_EQ(b[k].load(), 1) << parts << " parts, part " << k;
        }
    }
}

TEST(PartPool, AFailureIsRethrownOnceEveryPartIsDone)
{
    std::vector<std::atomic<int>> runs(40);
    EXPECT_THROW(runParts(runs.size(),
                          [&](std::size_t part) {
                              ++runs[part];
                              if (part % 7 == 3) throw std::runtime_error("part failed");
                          }),
                 std::runtime_error);
    for (std::size_t k = 0; k < runs.size(); ++k)
        EXPECT_EQ(runs[k].load(), 1) << k;
    // The pool works on after it.
    std::atomic<int> after{0};
    runParts(10, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 10);
}
