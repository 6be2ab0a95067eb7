#include "secondpass.h"

#include "entitytable.h"
#include "linereader.h"
#include "linewriter.h"
#include "rankfeed.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

void mark(std::vector<std::uint64_t> &marks, std::size_t entry)
{
    marks[entry / 64] |= std::uint64_t(1) << (entry % 64);
}

} // namespace

SlotWriter::SlotWriter(int inFd, LineWriter &out, const EntityTable &table,
                       const ChunkedVector<Stretch> &stretches, RankFeed &ranks,
                       std::uint64_t inputEnd, std::uint64_t windowBytes)
    : fd_(inFd), out_(out), table_(table), stretches_(stretches), feed_(ranks), writerRanks_(ranks),
      helperRanks_(ranks), inputEnd_(inputEnd)
{
    // Without the lines in memory, the raw stretches of the next slots are
    // gathered into a window: one sweep in file order with large reads fills it,
    // where reading each slot on its own would cost a system call per entity.
    // A quarter of the input, at least 16 MB, for memory well under one and a
    // half times the input.
    windowBytes_ = std::max<std::uint64_t>(16u << 20, inputEnd / 4);
    // Once this much is gathered, the window takes only slots already ranked, so
    // that the output keeps pace with the ordering. Each sweep reads nearly the
    // whole input however small its window, so a full window spares whole sweeps.
    minWindowBytes_ = std::max<std::uint64_t>(4u << 20, inputEnd / 4);
    if (windowBytes > 0) windowBytes_ = minWindowBytes_ = windowBytes;
    own_.marks.assign((static_cast<std::size_t>(table.anzpoly) + 63) / 64, 0);
    own_.buf.resize(1u << 20);
    destOf_.allocate(static_cast<std::size_t>(table.anzpoly), Pages::Small);
    for (std::size_t i = 0; i < stretches.size(); ++i)
        stretchBytes_ += stretches[i].end - stretches[i].start;
    own_.into.reserve(largestWindow());
}

std::size_t SlotWriter::largestWindow() const
{
    // The last window claimed takes up to one and a half; the windows swap their bytes.
    return static_cast<std::size_t>(std::min(stretchBytes_, windowBytes_ + windowBytes_ / 2));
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
    windowStart_ = from;
    if (restFrom_ == from) {
        // Waiting for the other thread's window, it takes part in its sweep.
        for (;;) {
            restDone_.wait(hold, [&] { return restReady_ || restFrom_ != from || sweepOpen(); });
            if (restReady_ || restFrom_ != from) break;
            helpSweep(hold, own_.buf);
        }
        if (restReady_) {
            own_.into.swap(rest_.into);
            own_.cleanEnd = rest_.cleanEnd;
            own_.cleanBytes = rest_.cleanBytes;
            readOk_ = readOk_ && rest_.ok;
            windowEnd_ = restTo_;
            loadedBytes_ += restBytes_;
            restReady_ = false;
            restFrom_ = -1;
            restDone_.notify_all();
            return readOk_;
        }
    }
    // Once the stretches not yet written fit, they are gathered all at once: the
    // rest of the output then needs no sweep at all, however the ranks fall.
    const std::uint64_t left = stretchBytes_ - loadedBytes_;
    if (left <= windowBytes_ && writerRanks_.poll() < static_cast<std::size_t>(table_.anzpoly)) {
        // Without their ranks, by file order: the slots left hold just the entries
        // not yet written.
        markRest(own_, writerRanks_, from, left);
        windowEnd_ = table_.anzpoly;
        loadedBytes_ = stretchBytes_;
        return gatherOwn(hold);
    }
    // Else the next slots: at least one, as many as fit, and no more than the
    // ordering has given once the window is worth a sweep.
    std::uint64_t total = minWindowBytes_;
    windowEnd_ = markSlots(own_, writerRanks_, from, total, windowBytes_);
    loadedBytes_ += total;
    return gatherOwn(hold);
}

bool SlotWriter::gatherOwn(std::unique_lock<std::mutex> &hold)
{
    ownGathering_ = true;
    hold.unlock();
    gatherMarked(own_, true);
    hold.lock();
    ownGathering_ = false;
    restDone_.notify_all();
    readOk_ = readOk_ && own_.ok;
    return readOk_;
}

std::int64_t SlotWriter::markSlots(Gathering &g, RankFeed::Reader &ranks, std::int64_t from,
                                   std::uint64_t &bytes, std::uint64_t limit)
{
    // On entry bytes is how much makes the window worth a sweep, on return what it holds.
    const std::uint64_t enough = bytes;
    std::uint64_t total = 0;
    std::int64_t to = from;
    // Whether the window's bytes are its output as they stand: no gap between its
    // slots, and no line that the copy would change.
    bool clean = true;
    for (; to < table_.anzpoly; ++to) {
        const std::size_t slot = static_cast<std::size_t>(to);
        const std::size_t known = ranks.known();
        if (to > from && total >= enough && slot >= known && slot >= ranks.poll()) break;
        // Ranks jump all over the table: the record a few slots on is fetched now.
        constexpr std::size_t ahead = 16;
        if (slot + ahead < known)
            if (std::int32_t entry = ranks.entryAt(slot + ahead); entry >= 0)
                __builtin_prefetch(&stretches_[static_cast<std::size_t>(entry)]);
        const std::int32_t entry = ranks.entryAt(slot);
        if (entry < 0) {
            clean = false;
            continue;
        }
        const std::size_t e = static_cast<std::size_t>(entry);
        const Stretch &piece = stretches_[e];
        const std::uint64_t size = piece.end - piece.start;
        if (to > from && total + size > limit) break;
        clean = clean && piece.crlf &&
                (to == from || stretches_[slot].start == stretches_[slot - 1].end);
        mark(g.marks, e);
        destOf_[e] = total;
        total += size;
    }
    bytes = total;
    g.into.resize(static_cast<std::size_t>(total));
    g.cleanEnd = clean ? to : from;
    g.cleanBytes = total;
    return to;
}

void SlotWriter::markRest(Gathering &g, RankFeed::Reader &ranks, std::int64_t from,
                          std::uint64_t bytes)
{
    // The slots already ranked go first, in slot order, so that the writer reads
    // them front to back; then every entry not ranked yet, in file order.
    for (std::size_t k = 0; k < static_cast<std::size_t>(from); ++k)
        if (std::int32_t entry = ranks.entryAt(k); entry >= 0)
            mark(g.marks, static_cast<std::size_t>(entry));
    const std::size_t known = ranks.known();
    std::int64_t ranked = from;
    std::uint64_t next = 0;
    g.cleanEnd = from;
    if (static_cast<std::size_t>(from) < known)
        ranked = markSlots(g, ranks, from, next, std::numeric_limits<std::uint64_t>::max());
    // Turned round, the marks are the entries of no slot before ranked.
    const std::size_t n = static_cast<std::size_t>(table_.anzpoly);
    for (std::size_t w = 0; w < g.marks.size(); ++w)
        g.marks[w] = ~g.marks[w];
    if (n % 64) g.marks.back() &= (std::uint64_t(1) << (n % 64)) - 1;
    for (std::size_t w = 0; w < g.marks.size(); ++w)
        for (std::uint64_t bits = g.marks[w]; bits; bits &= bits - 1) {
            const std::size_t e = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            destOf_[e] = next;
            next += stretches_[e].end - stretches_[e].start;
        }
    for (std::int64_t k = from; k < ranked; ++k)
        if (std::int32_t entry = ranks.entryAt(static_cast<std::size_t>(k)); entry >= 0)
            mark(g.marks, static_cast<std::size_t>(entry));
    g.into.resize(static_cast<std::size_t>(bytes));
}

// Claims the window after the writer's, or after the one it has not taken yet:
// all that is left when it fits in one and a half windows, the memory the
// ordering's index gave back, else one window.
// Meanwhile it helps with the writer's sweeps. False once the writer needs no
// more help: it is done, or it has every slot in its window and sweeps no more.
bool SlotWriter::claimNext(std::int64_t &from, std::uint64_t &limit)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        restDone_.wait(hold, [&] {
            return writerDone_ || sweepOpen() ||
                   (restFrom_ == -1 && (windowEnd_ < table_.anzpoly || !ownGathering_));
        });
        if (writerDone_) return false;
        if (!sweepOpen()) break;
        helpSweep(hold, rest_.buf);
    }
    if (windowEnd_ >= table_.anzpoly) return false;
    from = windowEnd_;
    const std::uint64_t left = stretchBytes_ - loadedBytes_;
    limit = left <= largestWindow() ? left : windowBytes_;
    restFrom_ = from;
    restReady_ = false;
    return true;
}

void SlotWriter::gatherAhead()
{
    if (table_.keepLines) return;
    std::int64_t from = 0;
    std::uint64_t limit = 0;
    // The writer waits for a claimed window once it gets there; should this fail,
    // it gathers for itself.
    try {
        helperRanks_.poll(); // the ordering is done: every rank is known
        rest_.marks.assign(own_.marks.size(), 0);
        rest_.buf.resize(1u << 20);
        rest_.into.reserve(largestWindow());
        // Marked outside the lock: the writer goes on with its window meanwhile.
        while (claimNext(from, limit)) {
            std::uint64_t bytes = 0;
            const std::int64_t to = markSlots(rest_, helperRanks_, from, bytes, limit);
            gatherMarked(rest_, true);
            std::lock_guard<std::mutex> hold(lock_);
            restTo_ = to;
            restBytes_ = bytes;
            restReady_ = true;
            restDone_.notify_all();
            if (!rest_.ok) break;
        }
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        restFrom_ = -2;
        restDone_.notify_all();
        throw;
    }
}

void SlotWriter::writerDone()
{
    std::lock_guard<std::mutex> hold(lock_);
    writerDone_ = true;
    restDone_.notify_all();
}

bool SlotWriter::sweepOpen() const
{
    return sweep_ && sweepNext_.load(std::memory_order_relaxed) < sweepChunks;
}

void SlotWriter::helpSweep(std::unique_lock<std::mutex> &hold, std::vector<char> &buf)
{
    Gathering &g = *sweep_;
    ++sweepHelpers_;
    hold.unlock();
    const bool ok = sweepChunksOf(g, buf);
    hold.lock();
    sweepOk_ = sweepOk_ && ok;
    --sweepHelpers_;
    restDone_.notify_all();
}

bool SlotWriter::sweepChunksOf(Gathering &g, std::vector<char> &buf)
{
    const std::size_t words = g.marks.size();
    bool ok = true;
    for (std::size_t c; (c = sweepNext_.fetch_add(1, std::memory_order_relaxed)) < sweepChunks;)
        ok = sweepWords(g, buf, c * words / sweepChunks, (c + 1) * words / sweepChunks) && ok;
    return ok;
}

void SlotWriter::gatherMarked(Gathering &g, bool shared)
{
    // Below 8 MB a second thread costs more than the part of the sweep it takes,
    // and one thread keeps the reads in one order. The small windows of the tests
    // are shared from half their size.
    const std::uint64_t sharedFrom = std::min<std::uint64_t>(8u << 20, windowBytes_ / 2);
    // In chunks of the marks, which the other thread may take too once it is free;
    // alone while that thread has a sweep of its own open.
    bool opened = false;
    if (shared && g.into.size() >= sharedFrom) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!sweep_) {
            sweep_ = &g;
            sweepNext_.store(0, std::memory_order_relaxed);
            sweepOk_ = true;
            restDone_.notify_all();
            opened = true;
        }
    }
    if (!opened) {
        g.ok = sweepWords(g, g.buf, 0, g.marks.size()) && g.ok;
        return;
    }
    bool ok = sweepChunksOf(g, g.buf);
    std::unique_lock<std::mutex> hold(lock_);
    restDone_.wait(hold, [&] { return sweepHelpers_ == 0; });
    sweep_ = nullptr;
    g.ok = g.ok && ok && sweepOk_;
}

bool SlotWriter::sweepWords(Gathering &g, std::vector<char> &buf, std::size_t from, std::size_t to)
{
    // Entries in table order are stretches in file order: one forward sweep, no sort.
    std::uint64_t chunkStart = 0, chunkEnd = 0; // the part of the input in buf
    bool ok = true;
    for (std::size_t w = from; w < to; ++w) {
        for (std::uint64_t bits = g.marks[w]; bits && ok; bits &= bits - 1) {
            const std::size_t e = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            const Stretch &piece = stretches_[e];
            const std::uint64_t size = piece.end - piece.start;
            for (std::uint64_t done = 0; done < size;) {
                const std::uint64_t pos = piece.start + done;
                if (pos < chunkStart || pos >= chunkEnd) {
                    ssize_t got = readAt(fd_, buf.data(), buf.size(), pos);
                    if (got <= 0) {
                        ok = false; // a read error, or the input got shorter
                        break;
                    }
                    chunkStart = pos;
                    chunkEnd = pos + static_cast<std::uint64_t>(got);
                }
                const std::uint64_t n = std::min(size - done, chunkEnd - pos);
                std::memcpy(g.into.data() + destOf_[e] + done, buf.data() + (pos - chunkStart), n);
                done += n;
            }
        }
        g.marks[w] = 0;
    }
    return ok;
}

void SlotWriter::writeSlot(std::int64_t slot)
{
    if (slot >= table_.anzpoly) return;
    const std::int32_t entry = writerRanks_.entryAt(static_cast<std::size_t>(slot));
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

void SlotWriter::writeCleanPart()
{
    // Through the write buffer: one large write from the window costs the kernel
    // more than the copy it saves.
    constexpr std::size_t piece = 256u << 10;
    const std::string_view all(own_.into.data(), own_.cleanBytes);
    for (std::size_t at = 0; at < all.size(); at += piece)
        out_.writeRaw(all.substr(at, piece));
}

void SlotWriter::prefetch(std::size_t slot)
{
    // Slots go by rank, all over the table and the window: what the next ones
    // need is fetched while this one is written.
    constexpr std::size_t recordAhead = 16, bytesAhead = 8;
    if (slot + recordAhead < writerRanks_.known()) {
        const auto e = static_cast<std::size_t>(writerRanks_.entryAt(slot + recordAhead));
        if (e < destOf_.size()) {
            __builtin_prefetch(&stretches_[e]);
            __builtin_prefetch(&destOf_[e]);
        }
    }
    if (slot + bytesAhead < writerRanks_.known() &&
        slot + bytesAhead < static_cast<std::size_t>(windowEnd_)) {
        const auto e = static_cast<std::size_t>(writerRanks_.entryAt(slot + bytesAhead));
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
    // However it ends, the other thread must not wait for it to take a window.
    struct Done {
        SlotWriter &w;
        ~Done() { w.writerDone(); }
    } done{*this};
    LineCopier copier(out_);
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < stretches_.size() && readOk_ && !feed_.aborted(); ++k) {
        prefetch(k);
        copy(copier, at, stretches_[k].start);
        const auto slot = static_cast<std::int64_t>(k);
        if (!table_.keepLines && slot >= windowEnd_ && !loadWindow(slot)) break;
        if (slot == windowStart_ && own_.cleanEnd > slot) {
            writeCleanPart();
            k = static_cast<std::size_t>(own_.cleanEnd) - 1;
        } else {
            writeSlot(slot);
        }
        at = stretches_[k].end;
    }
    copy(copier, at, inputEnd_);
    copier.finish();
}
