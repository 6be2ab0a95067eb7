#pragma once

#include "datasync.h"
#include "iobuffer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Buffered writer of CR LF lines to a descriptor; remembers the first error.
class LineWriter {
public:
    // For a copy of inputBytes under the line rules, when known: the buffer of a
    // small copy need not be larger than its output.
    explicit LineWriter(std::uint64_t inputBytes = ~std::uint64_t(0));
    ~LineWriter();
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    void attach(int fd) { fd_ = fd; }
    // For a fresh file written from its start: each block is synced as it fills,
    // on a thread of its own, so the final sync waits for little.
    void startWriteback();
    void writeLine(std::string_view text);
    // Bytes that already end in CR LF.
    void writeRaw(std::string_view bytes);
    // Room for n bytes at the end of the buffer, for the caller to fill; commit()
    // then keeps the first used of them.
    char *room(std::size_t n)
    {
        if (buf_.size() - len_ < n) makeRoom(n);
        return buf_.data() + len_;
    }
    void commit(std::size_t used) { len_ += used; }
    bool flush();
    bool failed() const { return error_ != 0; }

private:
    void drain();
    void makeRoom(std::size_t n);
    void scheduleWriteback();

    int fd_ = -1;
    IoBuffer buf_; // left as allocated: every byte is written before it goes out
    std::size_t len_ = 0;
    int error_ = 0;
    bool writeback_ = false;
    bool syncTried_ = false; // the sync's thread was asked for
    std::uint64_t written_ = 0, flushedTo_ = 0;
    std::uint64_t syncStep_ = 0; // bytes written between syncs
    DataSync sync_; // where no thread can be had, the kernel is only asked to start writing
};

// Writes p[0, n) to out under the line rules: every CR is dropped and every LF
// is written as CR LF. Returns the bytes written and adds the LFs to lfs; out
// needs room for lineBytesRoom(n). The plain form serves processors without AVX2.
std::size_t copyLineBytes(const char *p, std::size_t n, char *out, std::uint64_t &lfs);
std::size_t copyLineBytesPlain(const char *p, std::size_t n, char *out, std::uint64_t &lfs);
// As copyLineBytes, but writes nothing past the bytes it returns: for copies into
// the middle of a buffer.
std::size_t copyLineBytesExact(const char *p, std::size_t n, char *out, std::uint64_t &lfs);
constexpr std::size_t lineBytesRoom(std::size_t n)
{
    return 2 * n + 64;
}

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
    LineWriter &out_;
    std::uint64_t lines_ = 0; // whose parity tells whether the last pair lacks its value
    bool lineOpen_ = false;   // bytes seen since the last LF
};
