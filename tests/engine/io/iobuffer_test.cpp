#include "iobuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fills every byte of b with its own mark, then finds it whole: buffers that shared
// bytes would overwrite each other's.
void mark(const IoBuffer &b, char c)
{
    std::memset(b.data(), c, b.size());
}
bool marked(const IoBuffer &b, char c)
{
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b.data()[i] != c) return false;
    return true;
}

} // namespace

TEST(IoBuffer, BuffersInUseShareNoByteAlsoAcrossThreads)
{
    // More than one large page holds, from several threads at once, taken and given back
    // twice over.
    constexpr int threads = 4, each = 6;
    std::vector<std::thread> run;
    std::vector<char> whole(threads, 0);
    for (int t = 0; t < threads; ++t)
        run.emplace_back([t, &whole] {
            bool ok = true;
            for (int round = 0; round < 2; ++round) {
                std::vector<IoBuffer> held;
                for (int k = 0; k < each; ++k) {
                    held.emplace_back(k % 2 ? IoBuffer::pooledBytes : 1000);
                    mark(held.back(), static_cast<char>(1 + t * each + k));
                }
                for (int k = 0; k < each; ++k)
                    ok = ok && marked(held[static_cast<std::size_t>(k)],
                                      static_cast<char>(1 + t * each + k));
            }
            whole[static_cast<std::size_t>(t)] = ok;
        });
    for (auto &t : run)
        t.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_TRUE(whole[static_cast<std::size_t>(t)]) << "thread " << t;
}

TEST(IoBuffer, SizesMovesAndLargerRoom)
{
    IoBuffer none(0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);

    // Larger than a pooled buffer: every byte usable.
    IoBuffer large(IoBuffer::pooledBytes + 1);
    ASSERT_EQ(large.size(), IoBuffer::pooledBytes + 1);
    mark(large, 'L');

    IoBuffer small(100);
    mark(small, 's');
    IoBuffer moved(std::move(small));
    EXPECT_TRUE(small.empty());
    EXPECT_EQ(moved.size(), 100u);
    EXPECT_TRUE(marked(moved, 's'));
    // Assigned over, a buffer gives its own back and takes the other's.
    moved = std::move(large);
    EXPECT_TRUE(large.empty());
    EXPECT_TRUE(marked(moved, 'L'));
    moved.allocate(10);
    EXPECT_EQ(moved.size(), 10u);
}
