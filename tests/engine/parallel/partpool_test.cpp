#include "helperthread.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Under OnThisThreadOnly every part and helper job runs on the calling thread, in order,
// failures rethrown once all are done; the scope ends with the thread's old way.
TEST(PartPool, OnThisThreadOnlyRunsEverythingHereInOrder)
{
    const std::thread::id here = std::this_thread::get_id();
    {
        const OnThisThreadOnly serial;
        std::vector<std::size_t> order;
        EXPECT_THROW(runParts(20,
                              [&](std::size_t part) {
                                  EXPECT_EQ(std::this_thread::get_id(), here);
                                  order.push_back(part);
                                  if (part == 4) throw std::runtime_error("part failed");
                              }),
                     std::runtime_error);
        EXPECT_EQ(order.size(), 20u);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        HelperThread helper;
        EXPECT_FALSE(helper.start([] {}));
        bool ran = false;
        runBoth(true, [&] { ran = std::this_thread::get_id() == here; }, [] {});
        EXPECT_TRUE(ran);
        // Another thread keeps its own way.
        std::thread([] { EXPECT_FALSE(OnThisThreadOnly::active()); }).join();
    }
    EXPECT_FALSE(OnThisThreadOnly::active());
    HelperThread helper;
    EXPECT_TRUE(helper.start([] {}));
    helper.join();
}
