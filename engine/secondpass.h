#pragma once

#include "arena.h"

#include <cstdint>
#include <vector>

class EntityTable;
class LineCopier;
class LineWriter;
class RankFeed;

// Where one stretch, an entity's lines from its start pair to the pair that
// ends it, lies in the input.
struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end : 63 = 0;
    // Every line ends in CR LF and holds no other CR: copied, it stays as it is.
    std::uint64_t crlf : 1 = 0;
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
    // False once a read failed or came short: the input changed or broke.
    bool readOk() const { return readOk_; }

private:
    void copy(LineCopier &copier, std::uint64_t from, std::uint64_t to);
    bool loadWindow(std::int64_t from);
    bool loadRest(std::int64_t from);
    bool gatherMarked(bool inFileOrder);
    void prefetch(std::size_t slot);

    int fd_;
    LineWriter &out_;
    const EntityTable &table_;
    const ChunkedVector<Stretch> &stretches_;
    RankFeed &ranks_;
    std::uint64_t inputEnd_;
    bool readOk_ = true;
    std::vector<char> buf_;
    std::uint64_t windowBytes_ = 0, minWindowBytes_ = 0;
    std::uint64_t stretchBytes_ = 0;    // of all stretches
    std::uint64_t loadedBytes_ = 0;     // of the stretches of the slots before the window's end
    std::vector<std::uint64_t> marks_;  // entries of the window being loaded
    std::vector<std::uint64_t> destOf_; // where an entry's stretch lies in the window
    std::vector<char> window_;
    std::int64_t windowEnd_ = 0; // the first slot after the window
};
