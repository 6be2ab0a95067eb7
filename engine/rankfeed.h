#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class EntityTable;

// The ranks of an ordering, handed to a reader on another thread as they are
// given: the second pass writes slot k as soon as the entity ranked k is known,
// while the ordering goes on with the next ranks.
class alignas(64) RankFeed {
public:
    // Ordering side.
    void reset(std::size_t entries);
    // The entry that takes the next rank.
    void push(std::int32_t entry)
    {
        ranks_[given_++] = entry;
        if ((given_ & (batch - 1)) == 0) publish();
    }
    // Hands the reader every rank pushed so far, without waiting for a full batch.
    void flush() { publish(); }
    // The ranks not pushed yet, from the table's nr; then every rank is known.
    void completeFrom(const EntityTable &table);
    // Every rank given into the table's nr, once the ordering is done. A rank store
    // misses the cache at a random row: the second pass gets its help first.
    void copyToTable(EntityTable &table) const;
    // Wakes the reader for good: the ordering stopped without finishing.
    void abort();
    // The ranks as given so far, read on the ordering's own thread.
    std::size_t given() const { return given_; }
    std::int32_t givenAt(std::size_t k) const { return k < given_ ? ranks_[k] : -1; }

    // Reader side: the entry ranked k, waiting until it is known; -1 for a rank
    // that no entry got, or when the ordering was aborted.
    std::int32_t entryAt(std::size_t k)
    {
        if (k >= seen_) wait(k);
        return k < seen_ ? ranks_[k] : -1;
    }
    // Ranks known without waiting, at the reader's last look.
    std::size_t known() const { return seen_; }
    // Looks again without waiting.
    std::size_t poll()
    {
        const std::size_t known = known_.load(std::memory_order_acquire);
        if (!aborted()) seen_ = known; // after an abort the count means nothing
        return seen_;
    }
    bool aborted() const { return aborted_.load(std::memory_order_acquire); }

private:
    // Waking the reader costs a system call, so ranks are published in batches.
    static constexpr std::size_t batch = 4096;

    void publish();
    void wait(std::size_t k);

    // Each side's counters on cache lines of their own: both touch theirs at every rank.
    std::vector<std::int32_t> ranks_;
    alignas(64) std::size_t given_ = 0;             // ordering thread only
    alignas(64) std::size_t seen_ = 0;              // reader thread only: known at the last look
    alignas(64) std::atomic<std::size_t> known_{0}; // ranks below it are written and final
    std::atomic<bool> aborted_{false};
};
