#include "secondpass.h"

#include "entitytable.h"
#include "pairstream.h"
#include "rankfeed.h"

#include <algorithm>
#include <cstring>

namespace {

void mark(std::vector<std::uint64_t> &marks, std::size_t entry)
{
    marks[entry / 64] |= std::uint64_t(1) << (entry % 64);
}

} // namespace

SlotWriter::SlotWriter(int inFd, LineWriter &out, const EntityTable &table,
                       const ChunkedVector<Stretch> &stretches, RankFeed &ranks,
                       std::uint64_t inputEnd, std::uint64_t windowBytes)
    : fd_(inFd), out_(out), table_(table), stretches_(stretches), ranks_(ranks), inputEnd_(inputEnd)
{
    // Without the lines in memory, the raw stretches of the next slots are
    // gathered into a window: one sweep in file order with large reads fills it,
    // where reading each slot on its own would cost a system call per entity.
    // A quarter of the input, at least 16 MB, for memory well under one and a
    // half times the input.
    windowBytes_ = std::max<std::uint64_t>(16u << 20, inputEnd / 4);
    // Once this much is gathered, the window takes only slots already ranked, so
    // that the output keeps pace with the ordering.
    minWindowBytes_ = std::max<std::uint64_t>(4u << 20, inputEnd / 16);
    if (windowBytes > 0) windowBytes_ = minWindowBytes_ = windowBytes;
    own_.marks.assign((static_cast<std::size_t>(table.anzpoly) + 63) / 64, 0);
    own_.buf.resize(1u << 20);
    destOf_.resize(static_cast<std::size_t>(table.anzpoly));
    for (std::size_t i = 0; i < stretches.size(); ++i)
        stretchBytes_ += stretches[i].end - stretches[i].start;
}

void SlotWriter::copy(LineCopier &copier, std::uint64_t from, std::uint64_t to)
{
    while (readOk_ && from < to) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(own_.buf.size(), to - from));
        ssize_t got = readAt(fd_, own_.buf.data(), want, from);
        if (got <= 0) {
            readOk_ = false; // a read error, or the input got shorter
            break;
        }
        copier.feed(own_.buf.data(), static_cast<std::size_t>(got));
        from += static_cast<std::uint64_t>(got);
    }
}

bool SlotWriter::loadWindow(std::int64_t from)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (restFrom_ == from) {
        restDone_.wait(hold, [&] { return restReady_ || restFrom_ != from; });
        if (restReady_) {
            own_.into.swap(rest_.into);
            readOk_ = readOk_ && rest_.ok;
            windowEnd_ = table_.anzpoly;
            loadedBytes_ = stretchBytes_;
            return readOk_;
        }
    }
    // Once the stretches not yet written fit, they are gathered all at once: the
    // rest of the output then needs no sweep at all, however the ranks fall.
    const std::uint64_t left = stretchBytes_ - loadedBytes_;
    if (left <= windowBytes_) {
        markRest(own_, from, left);
        windowEnd_ = table_.anzpoly;
        loadedBytes_ = stretchBytes_;
        hold.unlock();
        gatherMarked(own_, true);
        readOk_ = readOk_ && own_.ok;
        return readOk_;
    }
    // Else the next slots: at least one, as many as fit, and no more than the
    // ordering has given once the window is worth a sweep.
    std::uint64_t total = 0;
    std::int64_t to = from;
    for (; to < table_.anzpoly; ++to) {
        const std::size_t slot = static_cast<std::size_t>(to);
        if (to > from && total >= minWindowBytes_ && slot >= ranks_.poll()) break;
        // Ranks jump all over the table: the record a few slots on is fetched now.
        constexpr std::size_t ahead = 16;
        if (slot + ahead < ranks_.known())
            if (std::int32_t entry = ranks_.entryAt(slot + ahead); entry >= 0)
                __builtin_prefetch(&stretches_[static_cast<std::size_t>(entry)]);
        const std::int32_t entry = ranks_.entryAt(slot);
        if (entry < 0) continue;
        const std::size_t e = static_cast<std::size_t>(entry);
        const std::uint64_t size = stretches_[e].end - stretches_[e].start;
        if (to > from && total + size > windowBytes_) break;
        mark(own_.marks, e);
        destOf_[e] = total;
        total += size;
    }
    windowEnd_ = to;
    loadedBytes_ += total;
    hold.unlock();
    own_.into.resize(static_cast<std::size_t>(total));
    gatherMarked(own_, false);
    readOk_ = readOk_ && own_.ok;
    return readOk_;
}

void SlotWriter::markRest(Gathering &g, std::int64_t from, std::uint64_t bytes)
{
    // Marks the entries of the slots before from, then turns the marks round.
    for (std::size_t k = 0; k < static_cast<std::size_t>(from); ++k)
        if (std::int32_t entry = ranks_.entryAt(k); entry >= 0)
            mark(g.marks, static_cast<std::size_t>(entry));
    const std::size_t n = static_cast<std::size_t>(table_.anzpoly);
    for (std::size_t w = 0; w < g.marks.size(); ++w)
        g.marks[w] = ~g.marks[w];
    if (n % 64) g.marks.back() &= (std::uint64_t(1) << (n % 64)) - 1;
    g.into.resize(static_cast<std::size_t>(bytes));
}

void SlotWriter::gatherRest()
{
    std::int64_t from;
    std::uint64_t left;
    {
        std::lock_guard<std::mutex> hold(lock_);
        left = stretchBytes_ - loadedBytes_;
        if (table_.keepLines || windowEnd_ >= table_.anzpoly || restFrom_ >= 0 ||
            left > windowBytes_)
            return;
        from = restFrom_ = windowEnd_;
    }
    // The writer waits for this from its window's end on; should it fail, it
    // gathers for itself.
    try {
        rest_.marks.assign(own_.marks.size(), 0);
        rest_.buf.resize(1u << 20);
        markRest(rest_, from, left);
        gatherMarked(rest_, true);
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        restFrom_ = -2;
        restDone_.notify_all();
        throw;
    }
    std::lock_guard<std::mutex> hold(lock_);
    restReady_ = true;
    restDone_.notify_all();
}

void SlotWriter::gatherMarked(Gathering &g, bool inFileOrder)
{
    // Entries in table order are stretches in file order: one forward sweep, no sort.
    std::uint64_t chunkStart = 0, chunkEnd = 0; // the part of the input in g.buf
    std::uint64_t next = 0;
    for (std::size_t w = 0; w < g.marks.size(); ++w) {
        for (std::uint64_t bits = g.marks[w]; bits; bits &= bits - 1) {
            const std::size_t e = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            const Stretch &piece = stretches_[e];
            const std::uint64_t size = piece.end - piece.start;
            if (inFileOrder) {
                destOf_[e] = next;
                next += size;
            }
            for (std::uint64_t done = 0; done < size && g.ok;) {
                const std::uint64_t pos = piece.start + done;
                if (pos < chunkStart || pos >= chunkEnd) {
                    ssize_t got = readAt(fd_, g.buf.data(), g.buf.size(), pos);
                    if (got <= 0) {
                        g.ok = false; // a read error, or the input got shorter
                        break;
                    }
                    chunkStart = pos;
                    chunkEnd = pos + static_cast<std::uint64_t>(got);
                }
                const std::uint64_t n = std::min(size - done, chunkEnd - pos);
                std::memcpy(g.into.data() + destOf_[e] + done, g.buf.data() + (pos - chunkStart),
                            n);
                done += n;
            }
        }
        g.marks[w] = 0;
    }
}

void SlotWriter::writeSlot(std::int64_t slot)
{
    if (slot >= table_.anzpoly) return;
    const std::int32_t entry = ranks_.entryAt(static_cast<std::size_t>(slot));
    if (table_.keepLines) {
        if (entry >= 0) out_.writeRaw(table_.code(entry));
        return;
    }
    if (slot >= windowEnd_ && !loadWindow(slot)) return;
    if (entry < 0) return;
    const Stretch &span = stretches_[static_cast<std::size_t>(entry)];
    const std::size_t size = static_cast<std::size_t>(span.end - span.start);
    const char *bytes = own_.into.data() + destOf_[static_cast<std::size_t>(entry)];
    if (span.crlf) {
        out_.writeRaw({bytes, size});
        return;
    }
    // A stretch is whole lines, but for one that runs to the end of the input,
    // which finish() completes as the capture would.
    LineCopier lines(out_);
    lines.feed(bytes, size);
    lines.finish();
}

void SlotWriter::prefetch(std::size_t slot)
{
    // Slots go by rank, all over the table and the window: what the next ones
    // need is fetched while this one is written.
    constexpr std::size_t recordAhead = 16, bytesAhead = 8;
    if (slot + recordAhead < ranks_.known()) {
        const auto e = static_cast<std::size_t>(ranks_.entryAt(slot + recordAhead));
        if (e < destOf_.size()) {
            __builtin_prefetch(&stretches_[e]);
            __builtin_prefetch(&destOf_[e]);
        }
    }
    if (slot + bytesAhead < ranks_.known() &&
        slot + bytesAhead < static_cast<std::size_t>(windowEnd_)) {
        const auto e = static_cast<std::size_t>(ranks_.entryAt(slot + bytesAhead));
        if (e < destOf_.size()) {
            const char *at = own_.into.data() + destOf_[e];
            __builtin_prefetch(at);
            __builtin_prefetch(at + 64);
            __builtin_prefetch(at + 128);
        }
    }
}

void SlotWriter::writeAll()
{
    LineCopier copier(out_);
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < stretches_.size() && readOk_ && !ranks_.aborted(); ++k) {
        prefetch(k);
        copy(copier, at, stretches_[k].start);
        writeSlot(static_cast<std::int64_t>(k));
        at = stretches_[k].end;
    }
    copy(copier, at, inputEnd_);
    copier.finish();
}
