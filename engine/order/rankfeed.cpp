/*
 * Carries ranks from the ordering thread to waiting readers through one published count. Slots are
 * filled first and the count is stored with release, so a reader that loads it with acquire sees
 * the entries below it. reset must come before readers start, as it may move the storage they
 * index.
 */
#include "rankfeed.h"

#include "entitytable.h"

void RankFeed::reset(std::size_t entries)
{
    ranks_.assign(entries, -1);
    turns_.clear();
    given_ = 0;
    known_.store(0, std::memory_order_relaxed);
    aborted_.store(false, std::memory_order_relaxed);
}

void RankFeed::publish()
{
    known_.store(given_, std::memory_order_release);
    known_.notify_all();
}

void RankFeed::copyToTable(EntityTable &table) const
{
    const std::size_t known = known_.load(std::memory_order_acquire);
    for (std::size_t k = 0; k < known && k < ranks_.size(); ++k)
        if (const std::int32_t entry = ranks_[k]; entry >= 0 && entry < table.anzpoly)
            table.polys[entry].nr = static_cast<std::int32_t>(k);
    if (!turning()) return;
    table.turns.assign(turns_.begin(), turns_.end());
    table.turns.resize(static_cast<std::size_t>(table.anzpoly), turnAsWritten);
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        turnEnds(table.polys[i], table.turns[static_cast<std::size_t>(i)]);
}

void RankFeed::abort()
{
    aborted_.store(true, std::memory_order_release);
    // A waiter wakes only for a changed count; after the flag, the count means nothing.
    known_.store(~std::size_t(0), std::memory_order_release);
    known_.notify_all();
}

void RankFeed::Reader::wait(std::size_t k)
{
    for (;;) {
        std::size_t known = feed_->known_.load(std::memory_order_acquire);
        // Checked after the count: abort sets the flag before it stores its own count, so whoever
        // loads that count also sees the flag.
        if (feed_->aborted()) return;
        if (k < known) {
            seen_ = known;
            return;
        }
        // Sleeps only while the count still equals the one loaded above, so a publish in between
        // is not missed.
        feed_->known_.wait(known, std::memory_order_acquire);
    }
}
