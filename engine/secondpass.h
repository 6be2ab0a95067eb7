#pragma once

#include "arena.h"
#include "rankfeed.h"
#include "stretch.h"
#include "uninitialized.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class EntityTable;
class LineCopier;
class LineWriter;

// A window's bytes. Growing neither zeroes nor copies them, as a vector would:
// the gathering writes every byte before it is read, and the old ones are done with.
class WindowBytes {
public:
    void resize(std::size_t n)
    {
        reserve(n);
        size_ = n;
    }
    // Room for windows up to n bytes: their pages are faulted in once, not per window.
    // Small pages: a window is filled once, front to back, and a host that takes back
    // free memory in 2 MB blocks makes a fresh large page dearer than its small ones.
    void reserve(std::size_t n)
    {
        if (n > bytes_.size()) bytes_.allocate(n, Pages::Small);
    }
    char *data() { return bytes_.data(); }
    std::size_t size() const { return size_; }
    void swap(WindowBytes &other)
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
               std::uint64_t windowBytes = 0);

    // Writes the whole output: gaps and slots up to the end of the input.
    void writeAll();
    // The lines of the entity ranked for slot k; slots are taken in order.
    void writeSlot(std::int64_t slot);
    // From another thread, once every rank is known: gathers each next window
    // while the writer writes the one before, until the writer needs no more help.
    void gatherAhead();
    // False once a read failed or came short: the input changed or broke.
    bool readOk() const { return readOk_; }

private:
    // One thread's sweep: which entries it takes, its read buffer, where they go.
    struct Gathering {
        std::vector<std::uint64_t> marks;
        std::vector<char> buf;
        WindowBytes into;
        bool ok = true;
        // The slots up to cleanEnd have the first cleanBytes of into as their
        // output, as they stand.
        std::int64_t cleanEnd = 0;
        std::uint64_t cleanBytes = 0;
    };

    std::size_t largestWindow() const;
    void copy(LineCopier &copier, std::uint64_t from, std::uint64_t to);
    bool loadWindow(std::int64_t from);
    // Sweeps the writer's marked window, with the lock held on entry and on return.
    bool gatherOwn(std::unique_lock<std::mutex> &hold);
    std::int64_t markSlots(Gathering &g, RankFeed::Reader &ranks, std::int64_t from,
                           std::uint64_t &bytes, std::uint64_t limit);
    void markRest(Gathering &g, RankFeed::Reader &ranks, std::int64_t from, std::uint64_t bytes);
    bool claimNext(std::int64_t &from, std::uint64_t &limit);
    void writeCleanPart();
    void writerDone();
    // shared: a window whose sweep the other thread may help with.
    void gatherMarked(Gathering &g, bool shared);
    bool sweepWords(Gathering &g, std::vector<char> &buf, std::size_t from, std::size_t to);
    bool sweepChunksOf(Gathering &g, std::vector<char> &buf);
    bool sweepOpen() const;
    void helpSweep(std::unique_lock<std::mutex> &hold, std::vector<char> &buf);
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
    std::uint64_t windowBytes_ = 0, minWindowBytes_ = 0;
    std::uint64_t stretchBytes_ = 0; // of all stretches
    // Where an entry's stretch lies in its window; set when the entry is marked, so
    // that the pages are faulted in by the writer, not before the ordering starts.
    Uninitialized<std::uint64_t> destOf_;
    Gathering own_;                // own_.into is the window
    std::int64_t windowStart_ = 0; // the window's first slot

    // Shared with gatherAhead, under the lock.
    std::mutex lock_;
    std::condition_variable restDone_;
    std::int64_t windowEnd_ = 0;    // the first slot after the window
    std::uint64_t loadedBytes_ = 0; // of the stretches of the slots before windowEnd_
    // The window the other thread gathers: slots restFrom_ .. restTo_ - 1, once
    // claimed; -1 while none is, -2 once it failed.
    std::int64_t restFrom_ = -1, restTo_ = 0;
    std::uint64_t restBytes_ = 0;
    bool restReady_ = false;
    bool writerDone_ = false;
    bool ownGathering_ = false; // the writer is between marking its window and its sweep's end
    Gathering rest_;
    // The open sweep, of either thread's window, in chunks that both take in turn.
    static constexpr std::size_t sweepChunks = 32;
    Gathering *sweep_ = nullptr; // while one is open
    int sweepHelpers_ = 0;       // other threads inside it
    bool sweepOk_ = true;        // their reads
    std::atomic<std::size_t> sweepNext_{0};
};
