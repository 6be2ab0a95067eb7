/*
 * Passes ranks between two threads through one array and a published count. Slots are filled
 * before the count is released, so the reader touches finished slots only; an abort ends its
 * waiting.
 */
#include "rankfeed.h"

#include "entitytable.h"

// No reader may be running yet: the array is refilled and these stores order nothing. Ranks no
// entry takes stay -1.
void RankFeed::reset(std::size_t entries)
{
    ranks_.assign(entries, -1);
    given_ = seen_ = 0;
    known_.store(0, std::memory_order_relaxed);
    aborted_.store(false, std::memory_order_relaxed);
}

void RankFeed::publish()
{
    known_.store(given_, std::memory_order_release);
    known_.notify_all();
}

void RankFeed::completeFrom(const EntityTable &table)
{
    if (given_ < ranks_.size()) {
        // Only ranks the reader cannot see yet are written.
        for (std::int32_t i = 0; i < table.anzpoly; ++i) {
            const std::int32_t nr = table.polys[i].nr;
            if (nr >= 0 && static_cast<std::size_t>(nr) >= given_ &&
                static_cast<std::size_t>(nr) < ranks_.size())
                ranks_[static_cast<std::size_t>(nr)] = i;
        }
        given_ = ranks_.size();
    }
    publish();
}

void RankFeed::copyToTable(EntityTable &table) const
{
    for (std::size_t k = 0; k < given_; ++k)
        if (const std::int32_t entry = ranks_[k]; entry >= 0 && entry < table.anzpoly)
            table.polys[entry].nr = static_cast<std::int32_t>(k);
}

void RankFeed::abort()
{
    aborted_.store(true, std::memory_order_release);
    // A waiter wakes only for a changed count; after the flag, the count means nothing.
    known_.store(~std::size_t(0), std::memory_order_release);
    known_.notify_all();
}

void RankFeed::wait(std::size_t k)
{
    for (;;) {
        // The count is loaded before the flag: seeing abort's huge count guarantees seeing the
        // flag, so that count never reaches seen_.
        std::size_t known = known_.load(std::memory_order_acquire);
        if (aborted_.load(std::memory_order_acquire)) return;
        if (k < known) {
            seen_ = known;
            return;
        }
        // A wake-up may still fall short: for k = 5000, a count of 4096 sends the loop back to
        // sleep.
        known_.wait(known, std::memory_order_acquire);
    }
}
