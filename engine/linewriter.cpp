/*
 * Gathers output in a fixed buffer and hands it to a file descriptor, while the copier on top
 * turns every line end into CR LF. The first write error is kept in error_, after which further
 * writes do nothing and flush reports false. The copier may be fed in pieces of any size, since
 * lines_ and lineOpen_ carry over between calls; finish must come after the last piece.
 */
#include "linewriter.h"

#include <cerrno>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr std::size_t writeChunk = 1u << 20;
} // namespace

LineWriter::LineWriter()
{
    buf_.resize(writeChunk);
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
        // A zero return sets no errno, and retrying it could loop forever, so it counts as an I/O
        // error.
        if (put == 0) {
            error_ = EIO;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // The buffer is emptied even after a failure: the unwritten rest is dropped, and written_
    // grows only by what was accepted.
    len_ = 0;
    written_ += done;
    scheduleWriteback();
}

void LineWriter::scheduleWriteback()
{
    constexpr std::uint64_t step = 16u << 20;
    if (!writeback_ || written_ - flushedTo_ < step) return;
    // Only a hint: where the file system cannot, the final sync does it all.
    (void)sync_file_range(fd_, static_cast<off_t>(flushedTo_),
                          static_cast<off_t>(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
}

void LineWriter::writeRaw(std::string_view bytes)
{
    if (error_ || bytes.empty()) return;
    if (bytes.size() > buf_.size() - len_) {
        // Buffered bytes go first to keep the order; afterwards anything shorter than the buffer
        // fits.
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
    return error_ == 0;
}

void LineCopier::feedSlowly(const char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\n') {
            out_.put('\r');
            out_.put('\n');
            ++lines_;
            lineOpen_ = false;
        } else {
            // Every CR is dropped but still opens a line, so input ending in a lone CR gets its
            // line end in finish.
            if (c != '\r') out_.put(c);
            lineOpen_ = true;
        }
    }
}

void LineCopier::feed(const char *p, std::size_t n)
{
    // Sixteen-byte blocks whose CRs and LFs all come as CR LF inside the block
    // go out as they are; any other block goes byte by byte.
    const __m128i lf = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r');
    std::size_t run = 0, i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned mlf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        unsigned mcr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ret)));
        // A CR at byte 3 and LF at byte 4 give masks 8 and 16, which match after the shift. A CR
        // in byte 15 shifts to bit 16, which mlf never has, so a pair split across blocks takes
        // the slow path.
        if ((mcr << 1) == mlf) {
            lines_ += static_cast<unsigned>(__builtin_parity(mlf)); // only the parity counts
            lineOpen_ = (mlf & 0x8000) == 0;
            continue;
        }
        // The pending unchanged blocks must go out before this one.
        out_.writeRaw(std::string_view(p + run, i - run));
        feedSlowly(p + i, 16);
        run = i + 16;
    }
    out_.writeRaw(std::string_view(p + run, i - run));
    feedSlowly(p + i, n - i);
}

void LineCopier::finish()
{
    if (lineOpen_) {
        out_.writeRaw("\r\n");
        ++lines_;
        lineOpen_ = false;
    }
    // An odd line count gets an empty line, so the output holds whole pairs.
    if (lines_ % 2) out_.writeRaw("\r\n");
    lines_ = 0;
}
