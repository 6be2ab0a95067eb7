#include "linewriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

namespace {
// Writes of 256 KB, which stay in the core's cache; larger blocks go out directly.
constexpr std::size_t writeChunk = 256u << 10;
} // namespace

LineWriter::LineWriter(std::uint64_t inputBytes)
{
    constexpr std::uint64_t page = 4096;
    const std::size_t size =
        inputBytes < (writeChunk - page) / 2 ? lineBytesRoom(inputBytes) + page : writeChunk;
    // A sixteenth of the copy at a time, so that a smaller file's syncs start along
    // the way too; from 1 to 16 MB, as each sync has its cost.
    syncStep_ = std::clamp<std::uint64_t>(inputBytes / 16, 1u << 20, 16u << 20);
    buf_.allocate(size);
}

LineWriter::~LineWriter() = default;

void LineWriter::drain()
{
    std::size_t done = 0;
    while (done < len_ && error_ == 0) {
        ssize_t put = ::write(fd_, buf_.data() + done, len_ - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            error_ = errno;
            break;
        }
        if (put == 0) {
            error_ = EIO;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    len_ = 0;
    written_ += done;
    scheduleWriteback();
}

void LineWriter::makeRoom(std::size_t n)
{
    drain();
    if (buf_.size() >= n) return;
    buf_.allocate(n);
}

void LineWriter::startWriteback()
{
    writeback_ = true;
}

void LineWriter::scheduleWriteback()
{
    if (!writeback_ || written_ - flushedTo_ < syncStep_) return;
    // The thread starts with the first sync, on the thread that writes: starting it
    // costs the caller of startWriteback a few hundred microseconds.
    if (!syncTried_) {
        syncTried_ = true;
        (void)sync_.start(fd_);
    }
    if (sync_.running())
        sync_.wrote(written_);
    else
        // Only a hint: where the file system cannot, the final sync does it all.
        (void)sync_file_range(fd_, static_cast<off_t>(flushedTo_),
                              static_cast<off_t>(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
}

void LineWriter::writeRaw(std::string_view bytes)
{
    if (error_ || bytes.empty()) return;
    if (bytes.size() > buf_.size() - len_) {
        drain();
        if (bytes.size() >= buf_.size()) {
            // Large blocks go out directly instead of through the buffer.
            std::size_t done = 0;
            while (done < bytes.size() && error_ == 0) {
                ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) {
                    error_ = put < 0 ? errno : EIO;
                    break;
                }
                done += static_cast<std::size_t>(put);
            }
            written_ += done;
            scheduleWriteback();
            return;
        }
    }
    std::memcpy(buf_.data() + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
}

void LineWriter::writeLine(std::string_view text)
{
    writeRaw(text);
    writeRaw("\r\n");
}

bool LineWriter::flush()
{
    if (len_ && !error_) drain();
    if (!sync_.stop() && !error_) error_ = EIO;
    return error_ == 0;
}

namespace {

// Copies p[from, to), judging by neighbours inside p[0, n) only: a CR before LF
// stays as that LF's CR, any other CR goes and any other LF gets one.
char *copyPlainly(const char *p, std::size_t n, std::size_t from, std::size_t to, char *out,
                  std::uint64_t &lfs)
{
    for (std::size_t i = from; i < to; ++i) {
        const char c = p[i];
        if (c == '\r') {
            if (i + 1 < n && p[i + 1] == '\n') *out++ = '\r';
        } else if (c == '\n') {
            if (i == 0 || p[i - 1] != '\r') *out++ = '\r';
            *out++ = '\n';
            ++lfs;
        } else {
            *out++ = c;
        }
    }
    return out;
}

#if defined(__x86_64__)
// For eight bytes with LFs at the mask's bits: where each of up to sixteen
// bytes out comes from, lane 8 being a CR.
struct Expansion {
    alignas(16) std::uint8_t from[256][16];
    constexpr Expansion() : from()
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned o = 0;
            for (unsigned b = 0; b < 8; ++b) {
                if (m >> b & 1) from[m][o++] = 8;
                from[m][o++] = static_cast<std::uint8_t>(b);
            }
            while (o < 16)
                from[m][o++] = 0x80;
        }
    }
};
constexpr Expansion expansion;

// The 32 bytes at q, whose neighbours q[-1] and q[32] are readable and count.
__attribute__((target("avx2,popcnt"), always_inline)) inline char *
copyBlock(const char *q, char *out, std::uint64_t &lfs)
{
    const __m256i lfv = _mm256_set1_epi8('\n'), crv = _mm256_set1_epi8('\r');
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q - 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 1));
    const __m256i lf = _mm256_cmpeq_epi8(v, lfv), cr = _mm256_cmpeq_epi8(v, crv);
    lfs += static_cast<unsigned>(
        __builtin_popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(lf))));
    // CRs that are no LF's CR, and LFs without their CR.
    const auto drop = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(after, lfv), cr)));
    const auto add = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(before, crv), lf)));
    if ((drop | add) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
        return out + 32;
    }
    if (drop != 0) {
        std::uint64_t counted = 0; // already counted above
        return copyPlainly(q - 1, 34, 1, 33, out, counted);
    }
    const __m128i cr8 = _mm_set1_epi8('\r');
    const __m128i halves[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i bytes =
            k % 2 ? _mm_unpackhi_epi64(halves[k / 2], cr8) : _mm_unpacklo_epi64(halves[k / 2], cr8);
        const unsigned m = add >> (8 * k) & 0xff;
        const __m128i from = _mm_load_si128(reinterpret_cast<const __m128i *>(expansion.from[m]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(bytes, from));
        out += 8 + __builtin_popcount(m);
    }
    return out;
}

__attribute__((target("avx2,popcnt"))) char *copyAvx2(const char *p, std::size_t n, char *out,
                                                      std::uint64_t &lfs)
{
    if (n == 0) return out;
    // The first byte has no neighbour before it to look at.
    out = copyPlainly(p, n, 0, 1, out, lfs);
    std::size_t i = 1;
    for (; i + 33 <= n; i += 32)
        out = copyBlock(p + i, out, lfs);
    // The rest goes as a block of its own behind its neighbour, padded with zero
    // bytes, which come out one for one behind it and are cut off.
    const std::size_t rest = n - i;
    if (rest == 0) return out;
    char tail[34] = {};
    tail[0] = p[i - 1];
    std::memcpy(tail + 1, p + i, rest);
    return copyBlock(tail + 1, out, lfs) - (32 - rest);
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif

} // namespace

std::size_t copyLineBytesPlain(const char *p, std::size_t n, char *out, std::uint64_t &lfs)
{
    return static_cast<std::size_t>(copyPlainly(p, n, 0, n, out, lfs) - out);
}

std::size_t copyLineBytes(const char *p, std::size_t n, char *out, std::uint64_t &lfs)
{
#if defined(__x86_64__)
    if (hasAvx2()) return static_cast<std::size_t>(copyAvx2(p, n, out, lfs) - out);
#endif
    return copyLineBytesPlain(p, n, out, lfs);
}

std::size_t copyLineBytesExact(const char *p, std::size_t n, char *out, std::uint64_t &lfs)
{
    // The fast copy writes up to 40 bytes past its end; the last 64 bytes in or more,
    // which come out as at least as many, are copied plainly over them. The cut is not
    // just after a CR, which the fast copy could not see to be an LF's.
    constexpr std::size_t plainTail = 64;
    if (n <= plainTail + 1) return copyLineBytesPlain(p, n, out, lfs);
    std::size_t head = n - plainTail;
    if (p[head - 1] == '\r') --head;
    std::size_t done = copyLineBytes(p, head, out, lfs);
    done += static_cast<std::size_t>(copyPlainly(p, n, head, n, out + done, lfs) - (out + done));
    return done;
}

void LineCopier::feed(const char *p, std::size_t n)
{
    if (n == 0) return;
    // Pieces small enough that the bytes out of one fit the write buffer.
    constexpr std::size_t piece = 256u << 10;
    for (std::size_t at = 0; at < n; at += piece) {
        const std::size_t k = std::min(piece, n - at);
        char *to = out_.room(lineBytesRoom(k));
        out_.commit(copyLineBytes(p + at, k, to, lines_));
    }
    lineOpen_ = p[n - 1] != '\n';
}

void LineCopier::finish()
{
    if (lineOpen_) {
        out_.writeRaw("\r\n");
        ++lines_;
        lineOpen_ = false;
    }
    if (lines_ % 2) out_.writeRaw("\r\n");
    lines_ = 0;
}
