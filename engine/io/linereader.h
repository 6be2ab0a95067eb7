#pragma once

#include "iobuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

struct Pair;

// pread that is not cut short by a signal.
ssize_t readAt(int fd, char *to, std::size_t n, std::uint64_t offset);

// Reads the input as lines of bytes: a line ends at LF, every CR is dropped from
// the text (one before LF is part of the line end), and byte 26 ends the input.
class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The bytes expected from where the reading starts, when known: the buffer of a
    // small input need not be larger than the input.
    static constexpr std::uint64_t unknownSize = ~std::uint64_t(0);

    // Takes ownership of an open descriptor.
    void attach(int fd, std::uint64_t expected = unknownSize);
    // Reads from the descriptor's own offset on; the descriptor stays the caller's.
    void share(int fd, std::uint64_t expected = unknownSize);
    // Reads a regular file from offset on with pread, leaving the descriptor's
    // own offset alone; the descriptor stays the caller's.
    void attachAt(int fd, std::uint64_t offset, std::uint64_t expected = unknownSize);
    void close();

    // True when no byte is left before the end of the input. A read error also
    // stops the input; failed() tells the two apart.
    bool atEnd() { return pos_ == len_ && atEndSlowly(); }
    bool failed() const { return error_ != 0; }

    // Reads two lines; a line beyond the end of the input reads as empty.
    void ReadPair(Pair &pair)
    {
        if (len_ - pos_ >= 32 && readShortPair(pair)) return;
        readPairSlowly(pair);
    }
    // Input offset of the next unread byte.
    std::uint64_t offset() const { return base_ + pos_; }

private:
    bool fill();
    void grow(std::size_t size);
    bool atEndSlowly();
    bool readShortPair(Pair &pair);
    void readPairSlowly(Pair &pair);
    std::string_view takeLine(std::size_t end, std::size_t cr, std::string &store);

    int fd_ = -1;
    bool owned_ = true;
    bool positional_ = false; // pread at base_ + len_ instead of read
    IoBuffer buf_;            // left as allocated: bytes are read in before they are looked at
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t base_ = 0; // input offset of buf_[0]
    bool eof_ = false;       // no more bytes will come from the descriptor
    int error_ = 0;
};
