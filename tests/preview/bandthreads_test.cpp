/*
 * Checks that runBands calls its function once for each band number before it returns, passes a
 * band's exception on to the caller, and still works afterwards.
 */
#include "bandthreads.h"
#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(BandThreads, EveryBandRunsOnceAndTheFirstErrorReachesTheCaller)
{
    EXPECT_GE(bandThreads(), 1);
    // hardware_concurrency() may return 0 when the count is unknown; the max keeps this upper
    // bound from falling below 1.
    EXPECT_LE(bandThreads(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    for (int count : {1, 2, 7, 64}) {
        std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
        runBands(count, [&](int k) { ++calls[static_cast<std::size_t>(k)]; });
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(calls[static_cast<std::size_t>(k)], 1) << count << " bands, band " << k;
    }

    std::atomic<int> ran{0};
    EXPECT_THROW(runBands(40,
                          [&](int k) {
                              ++ran;
                              // Bands 5, 18 and 31 throw, each after counting itself, so ran can
                              // still reach 40.
                              if (k % 13 == 5) throw std::runtime_error("band");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran, 40) << "the other bands still ran";
    // The helpers are still there for the next caller.
    std::atomic<int> after{0};
    runBands(16, [&](int) { ++after; });
    EXPECT_EQ(after, 16);
}

} // namespace
