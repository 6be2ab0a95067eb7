#include "secondpass.h"

#include "entitytable.h"
#include "pairstream.h"
#include "rankfeed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// pread that is not cut short by a signal.
ssize_t readAt(int fd, char *to, std::size_t n, std::uint64_t offset)
{
    ssize_t got;
    do {
        got = pread(fd, to, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

SlotWriter::SlotWriter(int inFd, LineWriter &out, const EntityTable &table,
                       const ChunkedVector<Stretch> &stretches, RankFeed &ranks,
                       std::uint64_t inputEnd)
    : fd_(inFd), out_(out), table_(table), stretches_(stretches), ranks_(ranks),
      inputEnd_(inputEnd), buf_(1u << 20)
{
    // Without the lines in memory, the raw stretches of the next slots are
    // gathered into a window: one sweep in file order with large reads fills it,
    // where reading each slot on its own would cost a system call per entity.
    // A quarter of the input, at least 16 MB: four sweeps at most, for memory
    // well under one and a half times the input.
    windowBytes_ = std::max<std::uint64_t>(16u << 20, inputEnd / 4);
}

void SlotWriter::copy(LineCopier &copier, std::uint64_t from, std::uint64_t to)
{
    while (readOk_ && from < to) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), to - from));
        ssize_t got = readAt(fd_, buf_.data(), want, from);
        if (got <= 0) {
            readOk_ = false; // a read error, or the input got shorter
            break;
        }
        copier.feed(buf_.data(), static_cast<std::size_t>(got));
        from += static_cast<std::uint64_t>(got);
    }
}

Stretch SlotWriter::stretchOf(std::int64_t slot)
{
    std::int32_t entry = ranks_.entryAt(static_cast<std::size_t>(slot));
    return entry < 0 ? Stretch{0, 0} : stretches_[static_cast<std::size_t>(entry)];
}

bool SlotWriter::loadWindow(std::int64_t from)
{
    struct Piece {
        std::uint64_t start, size, dest;
    };
    std::vector<Piece> pieces;
    std::uint64_t total = 0;
    std::int64_t to = from;
    sizes_.clear();
    for (; to < table_.anzpoly; ++to) {
        // Ranks jump all over the table: the record a few slots on is fetched now.
        constexpr std::size_t ahead = 16;
        const std::size_t next = static_cast<std::size_t>(to) + ahead;
        if (next < ranks_.known())
            if (std::int32_t entry = ranks_.entryAt(next); entry >= 0)
                __builtin_prefetch(&stretches_[static_cast<std::size_t>(entry)]);
        const Stretch span = stretchOf(to);
        const std::uint64_t size = span.end - span.start;
        if (to > from && total + size > windowBytes_) break;
        pieces.push_back({span.start, size, total});
        sizes_.push_back(size);
        total += size;
    }
    window_.resize(static_cast<std::size_t>(total));
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece &a, const Piece &b) { return a.start < b.start; });
    std::uint64_t chunkStart = 0, chunkEnd = 0; // the part of the input in buf_
    for (const Piece &piece : pieces) {
        for (std::uint64_t done = 0; done < piece.size && readOk_;) {
            const std::uint64_t pos = piece.start + done;
            if (pos < chunkStart || pos >= chunkEnd) {
                ssize_t got = readAt(fd_, buf_.data(), buf_.size(), pos);
                if (got <= 0) {
                    readOk_ = false; // a read error, or the input got shorter
                    break;
                }
                chunkStart = pos;
                chunkEnd = pos + static_cast<std::uint64_t>(got);
            }
            const std::uint64_t n = std::min(piece.size - done, chunkEnd - pos);
            std::memcpy(window_.data() + piece.dest + done, buf_.data() + (pos - chunkStart), n);
            done += n;
        }
    }
    windowStart_ = from;
    windowEnd_ = to;
    windowAt_ = 0;
    return readOk_;
}

void SlotWriter::writeSlot(std::int64_t slot)
{
    if (slot >= table_.anzpoly) return;
    if (table_.keepLines) {
        std::int32_t entry = ranks_.entryAt(static_cast<std::size_t>(slot));
        if (entry >= 0) out_.writeRaw(table_.code(entry));
        return;
    }
    if (slot >= windowEnd_ && !loadWindow(slot)) return;
    const std::size_t size =
        static_cast<std::size_t>(sizes_[static_cast<std::size_t>(slot - windowStart_)]);
    // A stretch is whole lines, but for one that runs to the end of the input,
    // which finish() completes as the capture would.
    LineCopier lines(out_);
    lines.feed(window_.data() + windowAt_, size);
    lines.finish();
    windowAt_ += size;
}

void SlotWriter::writeAll()
{
    LineCopier copier(out_);
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < stretches_.size() && readOk_ && !ranks_.aborted(); ++k) {
        copy(copier, at, stretches_[k].start);
        writeSlot(static_cast<std::int64_t>(k));
        at = stretches_[k].end;
    }
    copy(copier, at, inputEnd_);
    copier.finish();
}
