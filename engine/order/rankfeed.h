#pragma once

#include "largepages.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class EntityTable;

// The one sink of an ordering's ranks, handed to readers on other threads as they
// are given: the second pass writes slot k as soon as the entity ranked k is known,
// while the ordering goes on with the next ranks.
class alignas(64) RankFeed {
public:
    // Waking a reader costs a system call, so ranks are published in batches of this many
    // (a power of two); flush publishes the rest.
    static constexpr std::size_t batch = 4096;

    // Ordering side.
    void reset(std::size_t entries);
    // The entry that takes the next rank.
    void push(std::int32_t entry)
    {
        ranks_[given_++] = entry;
        if ((given_ & (batch - 1)) == 0) publish();
    }
    // The ranks pushed so far.
    std::size_t given() const { return given_; }
    // Hands the readers every rank pushed so far, without waiting for a full batch.
    void flush() { publish(); }
    // Wakes the readers for good: the ordering stopped without finishing.
    void abort();
    bool aborted() const { return aborted_.load(std::memory_order_acquire); }
    // Aborts the feed on unwinding unless done() was called: should the ordering throw, the
    // readers beside stop waiting before the stack goes.
    class AbortUnlessDone {
    public:
        explicit AbortUnlessDone(RankFeed &feed) : feed_(feed) {}
        AbortUnlessDone(const AbortUnlessDone &) = delete;
        AbortUnlessDone &operator=(const AbortUnlessDone &) = delete;
        ~AbortUnlessDone()
        {
            if (!done_) feed_.abort();
        }
        void done() { done_ = true; }

    private:
        RankFeed &feed_;
        bool done_ = false;
    };

    // Every rank given into the table's nr, once the ordering is done; with turns, each
    // entry's turn too, and its entry and exit as turned.
    void copyToTable(EntityTable &table) const;

    // Turns, for an ordering that may cut entries other than as written: asked for before
    // the readers start. An entry's turn is set before its rank is pushed, so a reader that
    // knows the rank sees the turn.
    void enableTurns() { turns_.assign(ranks_.size(), 0); }
    bool turning() const { return !turns_.empty(); }
    void setTurn(std::int32_t entry, std::int32_t turn)
    {
        turns_[static_cast<std::size_t>(entry)] = turn;
    }
    // The turn of an entry whose rank the reader knows.
    std::int32_t turnOf(std::int32_t entry) const
    {
        return turns_[static_cast<std::size_t>(entry)];
    }

    // One thread's view of the ranks: what it saw at its last look, kept on its own
    // cache line, as the ordering's thread touches the feed's at every rank.
    class alignas(64) Reader {
    public:
        explicit Reader(RankFeed &feed) : feed_(&feed) {}
        // The entry ranked k, waiting until it is known; -1 for a rank that no entry
        // got, or when the ordering was aborted.
        std::int32_t entryAt(std::size_t k)
        {
            if (k >= seen_) wait(k);
            return k < seen_ ? feed_->ranks_[k] : -1;
        }
        // Ranks known without waiting, at the last look.
        std::size_t known() const { return seen_; }
        // Looks again without waiting.
        std::size_t poll()
        {
            const std::size_t known = feed_->known_.load(std::memory_order_acquire);
            if (!feed_->aborted()) seen_ = known; // after an abort the count means nothing
            return seen_;
        }

    private:
        void wait(std::size_t k);
        RankFeed *feed_;
        std::size_t seen_ = 0;
    };

private:
    void publish();

    // On large pages: a million ranks and more.
    BulkVector<std::int32_t> ranks_;
    // How each entry is written (turnAsWritten, turnReversed or its first vertex); empty
    // unless asked for.
    BulkVector<std::int32_t> turns_;
    alignas(64) std::size_t given_ = 0;             // ordering thread only
    alignas(64) std::atomic<std::size_t> known_{0}; // ranks below it are written and final
    std::atomic<bool> aborted_{false};
};
