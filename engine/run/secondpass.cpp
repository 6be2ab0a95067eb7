#include "secondpass.h"

#include "entitytable.h"
#include "entityturn.h"
#include "linereader.h"
#include "linewriter.h"
#include "rankfeed.h"

#include <algorithm>
#include <cstring>

namespace {
// Reads of up to 256 KB, as the first pass's; for a smaller input, room for all of it
// and the read that finds the end.
std::size_t readBytesFor(std::uint64_t inputEnd)
{
    constexpr std::uint64_t most = 256u << 10, page = 4096;
    return static_cast<std::size_t>(std::min(most, inputEnd + page));
}
} // namespace

SlotWriter::SlotWriter(int inFd, LineWriter &out, const EntityTable &table,
                       const ChunkedVector<Stretch> &stretches, RankFeed &ranks,
                       std::uint64_t inputEnd, std::uint64_t batchBytes)
    : fd_(inFd), out_(out), table_(table), stretches_(stretches), feed_(ranks), writerRanks_(ranks),
      helperRanks_(ranks), inputEnd_(inputEnd), turning_(ranks.turning()),
      share_(table.anzpoly)
{
    // Without the lines in memory, the raw stretches of the next slots are
    // gathered into a slot batch: one sweep in file order with large reads fills it,
    // where reading each slot on its own would cost a system call per entity.
    for (std::size_t i = 0; i < stretches.size(); ++i)
        stretchBytes_ += batchBytesOf(stretches[i]);
    sizes_ = batchSizesFor(inputEnd, stretchBytes_, batchBytes);
    own_.marks.assign((static_cast<std::size_t>(table.anzpoly) + 63) / 64, 0);
    destOf_.allocate(static_cast<std::size_t>(table.anzpoly));
    // The slot batches swap their bytes.
    own_.into.reserve(static_cast<std::size_t>(sizes_.largest));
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

void SlotWriter::readyOwnBuffer()
{
    // Taken on the thread that writes: the thread that made this writer goes on to order.
    if (own_.buf.empty()) own_.buf.allocate(readBytesFor(inputEnd_));
}

bool SlotWriter::loadBatch(std::int64_t from)
{
    readyOwnBuffer();
    batchStart_ = from;
    // Waiting for the other thread's slot batch, it takes part in its sweep.
    if (share_.awaitAhead(from, own_.buf)) {
        own_.into.swap(ahead_.into);
        own_.plan = ahead_.plan;
        readOk_ = readOk_ && ahead_.ok;
        batchEnd_ = share_.takeAhead();
        return readOk_;
    }
    own_.plan = planOwn(from);
    own_.into.resize(static_cast<std::size_t>(own_.plan.bytes));
    batchEnd_ = own_.plan.end;
    share_.ownPlanned(own_.plan.end, own_.plan.bytes);
    gather(own_);
    share_.ownGathered();
    readOk_ = readOk_ && own_.ok;
    return readOk_;
}

SlotBatchPlan SlotWriter::planOwn(std::int64_t from)
{
    // Once the stretches not yet written fit, they are gathered all at once: the
    // rest of the output then needs no sweep at all, however the ranks fall.
    const std::uint64_t left = stretchBytes_ - share_.loadedBytes();
    if (takesRest(sizes_, left, writerRanks_.poll(), table_.anzpoly))
        return planRest(stretches_, table_.anzpoly, writerRanks_, from, left, own_.marks,
                        destOf_.data());
    // Else the next slots: at least one, as many as fit, and no more than the
    // ordering has given once the slot batch is worth a sweep.
    return planSlots(stretches_, table_.anzpoly, writerRanks_, from, sizes_.enough, sizes_.batch,
                     own_.marks, destOf_.data());
}

void SlotWriter::gatherAhead()
{
    if (table_.keepLines) return;
    // The writer waits for a claimed slot batch once it gets there; should this fail,
    // it gathers for itself.
    try {
        helperRanks_.poll(); // the ordering is done: every rank is known
        ahead_.marks.assign(own_.marks.size(), 0);
        ahead_.buf.allocate(readBytesFor(inputEnd_));
        ahead_.into.reserve(static_cast<std::size_t>(sizes_.largest));
        std::int64_t from = 0;
        std::uint64_t loaded = 0;
        // Planned outside the lock: the writer goes on with its slot batch meanwhile.
        while (share_.claimAhead(ahead_.buf, from, loaded)) {
            ahead_.plan =
                planSlots(stretches_, table_.anzpoly, helperRanks_, from, 0,
                          aheadLimit(sizes_, stretchBytes_ - loaded), ahead_.marks, destOf_.data());
            ahead_.into.resize(static_cast<std::size_t>(ahead_.plan.bytes));
            gather(ahead_);
            const bool ok = ahead_.ok; // the writer may take the slot batch once it is ready
            share_.aheadReady(ahead_.plan.end, ahead_.plan.bytes);
            if (!ok) break;
        }
    } catch (...) {
        share_.aheadFailed();
        throw;
    }
}

void SlotWriter::gather(Gathering &g)
{
    if (g.into.size() < sizes_.sharedFrom) {
        // One thread keeps the reads in one order.
        g.ok = sweepWords(g, g.buf, 0, g.marks.size()) && g.ok;
        return;
    }
    // In chunks of the marks, which the other thread may take too once it is free.
    struct Chunks final : SweepShare::Sweep {
        SlotWriter &writer;
        Gathering &g;
        Chunks(SlotWriter &w, Gathering &gathering) : writer(w), g(gathering) {}
        bool sweepChunk(std::size_t c, std::size_t chunks, IoBuffer &buf) override
        {
            const std::size_t words = g.marks.size();
            return writer.sweepWords(g, buf, c * words / chunks, (c + 1) * words / chunks);
        }
    } chunks(*this, g);
    g.ok = share_.sweep(chunks, g.into.size(), g.buf) && g.ok;
}

bool SlotWriter::sweepWords(Gathering &g, IoBuffer &buf, std::size_t from, std::size_t to)
{
    // Entries in table order are stretches in file order: one forward sweep, no sort.
    std::uint64_t chunkStart = 0, chunkEnd = 0; // the part of the input in buf
    bool ok = true;
    for (std::size_t w = from; w < to; ++w) {
        for (std::uint64_t bits = g.marks[w]; bits && ok; bits &= bits - 1) {
            const std::size_t e = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            const Stretch &piece = stretches_[e];
            const std::uint64_t size = piece.end - piece.start;
            // Bare LF lines get their CRs here, on the sweep's threads, not one slot at a
            // time on the writer's.
            char *out = g.into.data() + destOf_[e];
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
                const char *bytes = buf.data() + (pos - chunkStart);
                if (piece.lfLines > 0) {
                    std::uint64_t lfs = 0;
                    out += copyLineBytesExact(bytes, static_cast<std::size_t>(n), out, lfs);
                } else {
                    std::memcpy(out, bytes, n);
                    out += n;
                }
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
        if (entry >= 0 && !(turning_ && writeTurned(entry, table_.code(entry))))
            out_.writeRaw(table_.code(entry));
        return;
    }
    if (slot >= batchEnd_ && !loadBatch(slot)) return;
    if (entry < 0) return;
    const Stretch &span = stretches_[static_cast<std::size_t>(entry)];
    const char *bytes = own_.into.data() + destOf_[static_cast<std::size_t>(entry)];
    if (readyInBatch(span)) {
        const std::string_view ready{bytes, static_cast<std::size_t>(batchBytesOf(span))};
        if (!(turning_ && writeTurned(entry, ready))) out_.writeRaw(ready);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(span.end - span.start);
    if (turning_ && feed_.turnOf(entry) != turnAsWritten) {
        // Turned from its lines as the copy would write them.
        std::string lines(lineBytesRoom(size), '\0');
        std::uint64_t lfs = 0;
        lines.resize(copyLineBytesExact(bytes, size, lines.data(), lfs));
        // Completed as finish() completes the input's last stretch.
        if (!lines.empty() && lines.back() != '\n') lines += "\r\n", ++lfs;
        if (lfs % 2) lines += "\r\n";
        if (writeTurned(entry, lines)) return;
    }
    // A stretch is whole lines, but for one that runs to the end of the input,
    // which finish() completes as the capture would.
    LineCopier copier(out_);
    copier.feed(bytes, size);
    copier.finish();
}

bool SlotWriter::writeTurned(std::int32_t entry, std::string_view lines)
{
    const std::int32_t turn = feed_.turnOf(entry);
    if (turn == turnAsWritten) return false;
    std::string turned;
    if (!turnEntityLines(lines, table_.polys[entry].kind, turn, turned)) return false;
    out_.writeRaw(turned);
    return true;
}

void SlotWriter::writeCleanPart()
{
    // Through the write buffer: one large write from the slot batch costs the kernel
    // more than the copy it saves.
    constexpr std::size_t piece = 256u << 10;
    const std::string_view all(own_.into.data(), own_.plan.cleanBytes);
    for (std::size_t at = 0; at < all.size(); at += piece)
        out_.writeRaw(all.substr(at, piece));
}

void SlotWriter::prefetch(std::size_t slot)
{
    // Slots go by rank, all over the table and the slot batch: what the next ones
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
        slot + bytesAhead < static_cast<std::size_t>(batchEnd_)) {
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
    // However it ends, the other thread must not wait for it to take a slot batch.
    struct Done {
        SweepShare &share;
        ~Done() { share.writerDone(); }
    } done{share_};
    readyOwnBuffer();
    LineCopier copier(out_);
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < stretches_.size() && readOk_ && !feed_.aborted(); ++k) {
        prefetch(k);
        copy(copier, at, stretches_[k].start);
        const auto slot = static_cast<std::int64_t>(k);
        if (!table_.keepLines && slot >= batchEnd_ && !loadBatch(slot)) break;
        // A turned entry's lines are rewritten: no run of slots goes out as it stands.
        if (slot == batchStart_ && own_.plan.cleanEnd > slot && !turning_) {
            writeCleanPart();
            k = static_cast<std::size_t>(own_.plan.cleanEnd) - 1;
        } else {
            writeSlot(slot);
        }
        at = stretches_[k].end;
    }
    copy(copier, at, inputEnd_);
    copier.finish();
}
