#include "pairstream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr std::size_t readChunk = 1u << 20;
constexpr std::size_t writeChunk = 1u << 20;
} // namespace

std::string_view trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

LineReader::~LineReader() { close(); }

void LineReader::attach(int fd)
{
    close();
    fd_ = fd;
    buf_.resize(readChunk);
    pos_ = len_ = 0;
    eof_ = false;
    error_ = 0;
    consumed_ = 0;
}

void LineReader::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    eof_ = true;
}

bool LineReader::fill()
{
    if (eof_) return false;
    if (pos_ > 0 && pos_ < len_) std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    if (buf_.size() - len_ < readChunk / 2) buf_.resize(buf_.size() + readChunk);
    for (;;) {
        ssize_t got = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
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

bool LineReader::atEnd()
{
    while (pos_ == len_) {
        if (!fill()) return pos_ == len_;
    }
    return false;
}

void LineReader::readLine(std::string &out)
{
    out.clear();
    if (atEnd()) return;
    for (;;) {
        const char *start = buf_.data() + pos_;
        std::size_t avail = len_ - pos_;
        const char *lf = static_cast<const char *>(std::memchr(start, '\n', avail));
        std::size_t take = lf ? static_cast<std::size_t>(lf - start) : avail;
        // Every CR is dropped: one before LF ends the line, any other is not text.
        const char *cr = static_cast<const char *>(std::memchr(start, '\r', take));
        if (!cr) {
            out.append(start, take);
        } else {
            for (std::size_t k = 0; k < take; ++k)
                if (start[k] != '\r') out.push_back(start[k]);
        }
        std::size_t used = take + (lf ? 1 : 0);
        pos_ += used;
        consumed_ += used;
        if (lf) return;
        if (!fill()) return;
    }
}

void ReadPair(LineReader &in, Pair &pair)
{
    in.readLine(pair.code);
    in.readLine(pair.value);
}

LineWriter::LineWriter() { buf_.resize(writeChunk); }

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
}

void LineWriter::writeRaw(std::string_view bytes)
{
    if (error_) return;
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

void WritePair(LineWriter &out, const Pair &pair)
{
    out.writeLine(pair.code);
    out.writeLine(pair.value);
}

bool PairStream::next()
{
    if (pending_) {
        pending_ = false;
        return true;
    }
    if (in_.atEnd()) return false;
    ReadPair(in_, pair_);
    return true;
}

bool PairStream::readInside()
{
    if (in_.atEnd()) return false;
    ReadPair(in_, pair_);
    return true;
}
