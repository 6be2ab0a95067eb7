#pragma once

#include "arena.h"
#include "iobuffer.h"
#include "rankfeed.h"
#include "stretch.h"
#include "sweepshare.h"
#include "largepages.h"
#include "slotbatch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class EntityTable;
class LineCopier;
class LineWriter;

// A slot batch's bytes. Growing neither zeroes nor copies them, as a vector would:
// the gathering writes every byte before it is read, and the old ones are done with.
class BatchBytes {
public:
    void resize(std::size_t n)
    {
        reserve(n);
        size_ = n;
    }
    // Room for slot batches up to n bytes, on large pages: their pages are faulted in once, not
    // per slot batch.
    void reserve(std::size_t n)
    {
        if (n > bytes_.size()) bytes_.allocate(n);
    }
    char *data() { return bytes_.data(); }
    std::size_t size() const { return size_; }
    void swap(BatchBytes &other)
    {
        bytes_.swap(other.bytes_);
        std::swap(size_, other.size_);
    }

private:
    Uninitialized<char> bytes_;
    std::size_t size_ = 0;
};

// The second pass by offsets: everything between the stretches is copied from the
// input under the line rules, and each stretch's place, its slot, gets the lines
// of the entity ranked for it. Reads with pread, so it shares the descriptor.
class alignas(64) SlotWriter {
public:
    SlotWriter(int inFd, LineWriter &out, const EntityTable &table,
               const ChunkedVector<Stretch> &stretches, RankFeed &ranks, std::uint64_t inputEnd,
               std::uint64_t batchBytes = 0);

    // Writes the whole output: gaps and slots up to the end of the input.
    void writeAll();
    // The lines of the entity ranked for slot k; slots are taken in order.
    void writeSlot(std::int64_t slot);
    // From another thread, once every rank is known: gathers each next slot batch
    // while the writer writes the one before, until the writer needs no more help.
    void gatherAhead();
    // False once a read failed or came short: the input changed or broke.
    bool readOk() const { return readOk_; }

private:
    // One thread's slot batch: which entries it takes, its read buffer, where they go.
    struct Gathering {
        std::vector<std::uint64_t> marks;
        IoBuffer buf;
        BatchBytes into;
        SlotBatchPlan plan;
        bool ok = true;
    };

    void readyOwnBuffer();
    void copy(LineCopier &copier, std::uint64_t from, std::uint64_t to);
    bool loadBatch(std::int64_t from);
    SlotBatchPlan planOwn(std::int64_t from);
    // Reads the marked entries into g.into, with the other thread's help if it is large.
    void gather(Gathering &g);
    bool sweepWords(Gathering &g, IoBuffer &buf, std::size_t from, std::size_t to);
    void writeCleanPart();
    // Writes the entry's lines turned as the ordering asks; false for one written as it stands.
    bool writeTurned(std::int32_t entry, std::string_view lines);
    void prefetch(std::size_t slot);

    int fd_;
    LineWriter &out_;
    const EntityTable &table_;
    const ChunkedVector<Stretch> &stretches_;
    RankFeed &feed_;
    RankFeed::Reader writerRanks_; // the writer's thread
    RankFeed::Reader helperRanks_; // gatherAhead's thread
    std::uint64_t inputEnd_;
    bool readOk_ = true;
    bool turning_ = false; // the ordering may turn entries: they are rewritten
    std::uint64_t stretchBytes_ = 0; // of all stretches
    BatchSizes sizes_;
    // Where an entry's stretch lies in its slot batch; set when the entry is marked, so
    // that the pages are faulted in by the writer, not before the ordering starts.
    Uninitialized<std::uint64_t> destOf_;
    Gathering own_;                // own_.into is the slot batch
    std::int64_t batchStart_ = 0; // the slot batch's first slot
    std::int64_t batchEnd_ = 0;   // the first slot after the slot batch
    Gathering ahead_;              // gatherAhead's, for the slot batch after
    SweepShare share_;
};
