#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// pread that is not cut short by a signal.
ssize_t readAt(int fd, char *to, std::size_t n, std::uint64_t offset);

// Removes every byte with a code of 32 or less from both ends.
std::string_view trim(std::string_view s);

// Exact, case-sensitive test of a trimmed line.
inline bool isKeyword(std::string_view line, std::string_view keyword)
{
    return trim(line) == keyword;
}

// A group-code line and a value line, exactly as read, with their trimmed forms
// for the keyword tests. The views stay valid until the next pair is read.
struct Pair {
    std::string_view code, value;
    std::string_view codeKey, valueKey;
    std::uint64_t offset = 0;          // where the group-code line starts in the input
    bool crlf = false;                 // both lines end in CR LF and hold no other CR
    std::string codeStore, valueStore; // hold a line whose inner CRs were dropped
};

// Reads the input as lines of bytes: a line ends at LF, every CR is dropped from
// the text (one before LF is part of the line end), and byte 26 ends the input.
class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Takes ownership of an open descriptor.
    void attach(int fd);
    // Reads from the descriptor's own offset on; the descriptor stays the caller's.
    void share(int fd);
    // Reads a regular file from offset on with pread, leaving the descriptor's
    // own offset alone; the descriptor stays the caller's.
    void attachAt(int fd, std::uint64_t offset);
    void close();

    // True when no byte is left before the end of the input. A read error also
    // stops the input; failed() tells the two apart.
    bool atEnd() { return pos_ == len_ && atEndSlowly(); }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    // Reads two lines; a line beyond the end of the input reads as empty.
    void readPair(Pair &pair)
    {
        if (len_ - pos_ >= 32 && readShortPair(pair)) return;
        readPairSlowly(pair);
    }
    // Input offset of the next unread byte.
    std::uint64_t offset() const { return base_ + pos_; }

private:
    bool fill();
    bool atEndSlowly();
    bool readShortPair(Pair &pair);
    void readPairSlowly(Pair &pair);
    std::string_view takeLine(std::size_t end, std::size_t cr, std::string &store);

    int fd_ = -1;
    bool owned_ = true;
    bool positional_ = false; // pread at base_ + len_ instead of read
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t base_ = 0; // input offset of buf_[0]
    bool eof_ = false;       // no more bytes will come from the descriptor
    int error_ = 0;
};

// Buffered writer of CR LF lines to a descriptor; remembers the first error.
class LineWriter {
public:
    LineWriter();
    ~LineWriter();
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    void attach(int fd) { fd_ = fd; }
    // For a fresh file written from its start: the kernel starts writing each
    // block out as it fills, so the final sync waits for little.
    void startWriteback() { writeback_ = true; }
    void writeLine(std::string_view text);
    // Bytes that already end in CR LF.
    void writeRaw(std::string_view bytes);
    void put(char c)
    {
        if (len_ == buf_.size()) drain();
        buf_[len_++] = c;
    }
    bool flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    void drain();
    void scheduleWriteback();

    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t len_ = 0;
    int error_ = 0;
    bool writeback_ = false;
    std::uint64_t written_ = 0, flushedTo_ = 0;
};

void WritePair(LineWriter &out, const Pair &pair);

// Copies raw input bytes under the line rules, as reading and writing them
// pair by pair would: every CR is dropped and every LF is written as CR LF.
class LineCopier {
public:
    explicit LineCopier(LineWriter &out) : out_(out) {}
    void feed(const char *p, std::size_t n);
    // At the end of the input: an unended last line gets its line end, and an
    // odd number of lines the empty value line of the last pair.
    void finish();

private:
    void feedSlowly(const char *p, std::size_t n);

    LineWriter &out_;
    std::uint64_t lines_ = 0; // whose parity tells whether the last pair lacks its value
    bool lineOpen_ = false;   // bytes seen since the last LF
};

// The pair stream of one pass: reading with the pending pair.
class PairStream {
public:
    explicit PairStream(LineReader &in) : in_(in) {}

    // Next pair for the main loop: the pending one if set, else a new one.
    // False when the input is at its end and nothing is pending.
    bool next();
    // Reads one more pair inside an entity; false when the input is at its end.
    bool readInside()
    {
        if (in_.atEnd()) return false;
        in_.readPair(pair_);
        allCrLf_ = allCrLf_ && pair_.crlf;
        return true;
    }
    void setPending() { pending_ = true; }
    // Whether every pair read since the current one, itself included, was CR LF only.
    void startCrLfRun() { allCrLf_ = pair_.crlf; }
    bool allCrLf() const { return allCrLf_; }
    bool hasPending() const { return pending_; }

    Pair &current() { return pair_; }
    LineReader &reader() { return in_; }

private:
    LineReader &in_;
    Pair pair_;
    bool pending_ = false;
    bool allCrLf_ = false;
};
