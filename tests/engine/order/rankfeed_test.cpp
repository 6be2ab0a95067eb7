#include "entitytable.h"
#include "rankfeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The ranks a reader sees without a flush come in steps of the feed's batch.
constexpr std::size_t batch = RankFeed::batch;
static_assert(batch > 1 && (batch & (batch - 1)) == 0);

void fill(EntityTable &table, std::int32_t entries)
{
    for (std::int32_t i = 0; i < entries; ++i)
        table.polys.emplaceBack();
    table.anzpoly = entries;
}

// Long enough that a reader that should wait has started to; never a verdict on speed.
void letItWait()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TEST(RankFeed, PushPublishesWholeBatchesAndFlushTheRest)
{
    RankFeed feed;
    feed.reset(2 * batch + 10);
    RankFeed::Reader reader(feed);
    for (std::size_t k = 0; k + 1 < batch; ++k)
        feed.push(static_cast<std::int32_t>(k));
    EXPECT_EQ(reader.poll(), 0u);
    feed.push(static_cast<std::int32_t>(batch - 1));
    EXPECT_EQ(reader.poll(), batch);
    for (std::size_t k = batch; k < 2 * batch + 10; ++k)
        feed.push(static_cast<std::int32_t>(k));
    EXPECT_EQ(reader.poll(), 2 * batch);
    EXPECT_EQ(reader.known(), 2 * batch);
    feed.flush();
    EXPECT_EQ(reader.known(), 2 * batch); // known() does not look again
    EXPECT_EQ(reader.poll(), 2 * batch + 10);
    for (std::size_t k = 0; k < 2 * batch + 10; ++k)
        ASSERT_EQ(reader.entryAt(k), static_cast<std::int32_t>(k));

    // A reset feed starts over: nothing known, no abort left over.
    feed.abort();
    feed.reset(3);
    RankFeed::Reader fresh(feed);
    EXPECT_FALSE(feed.aborted());
    EXPECT_EQ(fresh.poll(), 0u);
}

TEST(RankFeed, ReaderWaitsAcrossThreadsForEachRank)
{
    constexpr std::size_t entries = 3 * batch + 7;
    RankFeed feed;
    feed.reset(entries);
    std::vector<std::int32_t> seen(entries, -2);
    std::thread reading([&] {
        RankFeed::Reader reader(feed);
        for (std::size_t k = 0; k < entries; ++k)
            seen[k] = reader.entryAt(k);
    });
    // Given in reverse, so that a reader that read a rank before it was published
    // would see the reset's -1 instead.
    for (std::size_t k = 0; k < entries; ++k) {
        feed.push(static_cast<std::int32_t>(entries - 1 - k));
        if (k == batch / 2) letItWait();
    }
    letItWait();
    feed.flush();
    reading.join();
    for (std::size_t k = 0; k < entries; ++k)
        ASSERT_EQ(seen[k], static_cast<std::int32_t>(entries - 1 - k)) << k;
}

TEST(RankFeed, AbortWakesAWaitingReader)
{
    RankFeed feed;
    feed.reset(batch + 5);
    for (std::size_t k = 0; k < batch; ++k)
        feed.push(static_cast<std::int32_t>(k));
    std::atomic<bool> returned{false};
    std::int32_t early = -2, late = -2;
    std::size_t knownAfter = 0;
    std::thread reading([&] {
        RankFeed::Reader reader(feed);
        early = reader.entryAt(batch - 1);
        late = reader.entryAt(batch + 2); // never pushed: waits until the abort
        knownAfter = reader.poll();
        returned = true;
    });
    letItWait();
    EXPECT_FALSE(returned);
    feed.abort();
    reading.join();
    EXPECT_TRUE(feed.aborted());
    EXPECT_EQ(early, static_cast<std::int32_t>(batch - 1));
    EXPECT_EQ(late, -1);
    // After the abort the published count means nothing: the reader keeps what it saw.
    EXPECT_EQ(knownAfter, batch);

    // A reader that comes after the abort waits for nothing and gets no rank.
    RankFeed::Reader after(feed);
    EXPECT_EQ(after.entryAt(0), -1);
    EXPECT_EQ(after.poll(), 0u);
}

TEST(RankFeed, CopyToTableWritesThePublishedRanks)
{
    EntityTable table;
    fill(table, 4);
    RankFeed feed;
    feed.reset(4);
    for (std::int32_t entry : {2, 0, 3, 1})
        feed.push(entry);
    // Not yet published: the table stays as it was.
    feed.copyToTable(table);
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(table.polys[i].nr, -1) << i;
    feed.flush();
    feed.copyToTable(table);
    const std::int32_t expected[4] = {1, 3, 0, 2};
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(table.polys[i].nr, expected[i]) << i;

    // A smaller table takes only its own entries; an aborted feed gives what it had.
    EntityTable smaller;
    fill(smaller, 2);
    feed.abort();
    feed.copyToTable(smaller);
    EXPECT_EQ(smaller.polys[0].nr, 1);
    EXPECT_EQ(smaller.polys[1].nr, 3);
}
