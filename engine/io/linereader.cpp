#include "linereader.h"

#include "pair.h"

#include <cerrno>
#include <cstring>
#include <emmintrin.h>
#include <unistd.h>

namespace {
// Reads of 256 KB: the buffer stays in the core's cache between the read and the
// parse, and takes few pages.
constexpr std::size_t readChunk = 256u << 10;
constexpr std::size_t page = 4096;
constexpr std::size_t none = ~std::size_t(0);

// Offset of the first LF in p[0, n), or n; cr gets the offset of the first CR
// before it, or none. DXF lines are short, so sixteen bytes at a time beat a
// library call per line.
std::size_t scanLine(const char *p, std::size_t n, std::size_t &cr)
{
    cr = none;
    const __m128i lf = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned mlf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        unsigned mcr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ret)));
        if (mlf) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(mlf));
            mcr &= (1u << at) - 1;
            if (mcr && cr == none) cr = i + static_cast<unsigned>(__builtin_ctz(mcr));
            return i + at;
        }
        if (mcr && cr == none) cr = i + static_cast<unsigned>(__builtin_ctz(mcr));
    }
    for (; i < n; ++i) {
        if (p[i] == '\n') return i;
        if (p[i] == '\r' && cr == none) cr = i;
    }
    return n;
}

} // namespace

ssize_t readAt(int fd, char *to, std::size_t n, std::uint64_t offset)
{
    ssize_t got;
    do {
        got = pread(fd, to, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

LineReader::~LineReader()
{
    close();
}

void LineReader::share(int fd, std::uint64_t expected)
{
    attach(fd, expected);
    owned_ = false;
}

void LineReader::attachAt(int fd, std::uint64_t offset, std::uint64_t expected)
{
    attach(fd, expected);
    owned_ = false;
    positional_ = true;
    base_ = offset;
}

void LineReader::attach(int fd, std::uint64_t expected)
{
    close();
    fd_ = fd;
    owned_ = true;
    positional_ = false;
    // A page more than expected lets the read that finds the end go without growing.
    const std::size_t want = expected < readChunk - page ? expected + page : readChunk;
    // A buffer grown for one long line is given back rather than kept for the next pass.
    if (buf_.size() < want || buf_.size() > 2 * readChunk) buf_.allocate(want);
    pos_ = len_ = 0;
    base_ = 0;
    eof_ = false;
    error_ = 0;
}

void LineReader::close()
{
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    eof_ = true;
}

void LineReader::grow(std::size_t size)
{
    IoBuffer fresh(size);
    std::memcpy(fresh.data(), buf_.data(), len_);
    buf_ = std::move(fresh);
}

// Moves the unread bytes to the front and reads more behind them; the buffer
// grows only for a line longer than itself.
bool LineReader::fill()
{
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        len_ -= pos_;
        base_ += pos_;
        pos_ = 0;
    }
    // A buffer sized for a small input grows only once full: it holds the input whole.
    const std::size_t room = buf_.size() - len_;
    if (room < readChunk / 2 && (buf_.size() >= readChunk || room == 0)) grow(buf_.size() * 2);
    for (;;) {
        ssize_t got = positional_ ? pread(fd_, buf_.data() + len_, buf_.size() - len_,
                                          static_cast<off_t>(base_ + len_))
                                  : ::read(fd_, buf_.data() + len_, buf_.size() - len_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = errno;
            eof_ = true;
            return false;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        // Byte 26 ends the input; nothing from it on is read.
        if (void *sub = std::memchr(buf_.data() + len_, 26, static_cast<std::size_t>(got))) {
            got = static_cast<char *>(sub) - (buf_.data() + len_);
            eof_ = true;
        }
        len_ += static_cast<std::size_t>(got);
        return got > 0;
    }
}

bool LineReader::atEndSlowly()
{
    while (pos_ == len_) {
        if (!fill()) return pos_ == len_;
    }
    return false;
}

std::string_view LineReader::takeLine(std::size_t end, std::size_t cr, std::string &store)
{
    const char *start = buf_.data() + pos_;
    std::size_t n = end - pos_;
    pos_ = end < len_ ? end + 1 : end;
    if (cr == none) return {start, n};
    if (cr == n - 1) return {start, n - 1}; // the usual CR LF
    store.clear();
    for (std::size_t k = 0; k < n; ++k)
        if (start[k] != '\r') store.push_back(start[k]);
    return store;
}

void LineReader::readPairSlowly(Pair &pair)
{
    // Both lines must stand whole in the buffer before either is taken, so that
    // reading more for the second cannot move the first. Offsets count from
    // pos_, which keeps them valid when fill() compacts the buffer.
    std::size_t lf[2] = {0, 0}, cr[2] = {none, none}, found = 0, scanned = 0;
    for (;;) {
        const char *base = buf_.data() + pos_;
        const std::size_t avail = len_ - pos_;
        while (found < 2) {
            std::size_t lineCr;
            std::size_t at = scanned + scanLine(base + scanned, avail - scanned, lineCr);
            if (lineCr != none && cr[found] == none) cr[found] = scanned + lineCr;
            if (at == avail) {
                scanned = avail;
                break;
            }
            lf[found++] = at;
            scanned = at + 1;
        }
        if (found == 2 || !fill()) break;
    }
    // A line without LF ends at the end of the input.
    pair.offset = offset();
    const std::size_t base = pos_, avail = len_ - pos_;
    const std::size_t start2 = found > 0 ? lf[0] + 1 : avail;
    const std::size_t end1 = found > 0 ? lf[0] : avail;
    const std::size_t end2 = found > 1 ? lf[1] : avail;
    pair.crlf = found == 2 && lf[0] > 0 && cr[0] == lf[0] - 1 && cr[1] == lf[1] - 1;
    pair.lf = found == 2 && cr[0] == none && cr[1] == none;
    if (pos_ < len_) {
        pair.code = takeLine(base + end1, cr[0] == none ? none : cr[0], pair.codeStore);
    } else {
        pair.code = {};
    }
    if (pos_ < len_) {
        pair.value = takeLine(base + end2, cr[1] == none ? none : cr[1] - start2, pair.valueStore);
    } else {
        pair.value = {};
    }
    pair.codeKey = trim(pair.code);
    pair.valueKey = trim(pair.value);
}

// Most pairs are two short lines ending alike, in CR LF or in LF alone: one
// look at 32 bytes finds both ends. Anything else takes the general way.
bool LineReader::readShortPair(Pair &pair)
{
    const char *p = buf_.data() + pos_;
    const __m128i lfs = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r');
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const std::uint32_t lf =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, lfs))) |
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, lfs))) << 16;
    if ((lf & (lf - 1)) == 0) return false;
    const std::uint32_t cr =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, crs))) |
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, crs))) << 16;
    const unsigned end1 = static_cast<unsigned>(__builtin_ctz(lf));
    const unsigned end2 = static_cast<unsigned>(__builtin_ctz(lf & (lf - 1)));
    const std::uint32_t cr1 = cr & ((1u << end1) - 1);
    const std::uint32_t cr2 = cr & ((1u << end2) - 1) & ~((2u << end1) - 1);
    const bool crlf1 = end1 > 0 && cr1 == 1u << (end1 - 1);
    const bool crlf2 = end2 > end1 + 1 && cr2 == 1u << (end2 - 1);
    if (!(crlf1 || cr1 == 0) || !(crlf2 || cr2 == 0)) return false;
    pair.offset = offset();
    pair.code = {p, end1 - crlf1};
    pair.value = {p + end1 + 1, end2 - end1 - 1 - crlf2};
    pair.crlf = crlf1 && crlf2;
    pair.lf = cr1 == 0 && cr2 == 0;
    pos_ += end2 + 1;
    pair.codeKey = trim(pair.code);
    pair.valueKey = trim(pair.value);
    return true;
}
