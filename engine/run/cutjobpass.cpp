#include "cutjobpass.h"

#include "firstpass.h"
#include "helperthread.h"

#include "cutcurvescan.h"
#include "entitytable.h"
#include "linereader.h"
#include "pairstream.h"
#include "passloop.h"

#include <atomic>

bool gatherCutJob(int fd, std::uint64_t inputEnd, EntityTable &table, bool outlines)
{
    LineReader reader;
    reader.attachAt(fd, 0, inputEnd);
    PairStream stream(reader);
    // With the curves sorted, a SPLINE or ELLIPSE is a slot, not a curve left in place.
    SectionTracker sections(false, passKindsOf(table));
    CutCurveScan scan(outlines);
    std::int32_t slots = 0;
    runPass(
        stream, sections,
        [&](EntityKind kind) {
            SkipEntity(kind, stream);
            ++slots;
        },
        [&](const Pair &) { scan.handle(stream, sections.inEntities(), slots); },
        [](const Pair &, const SectionTracker &) { return false; });
    scan.finish(table.job);
    return !reader.failed() && slots == table.anzpoly;
}

namespace {

constexpr std::uint64_t nowhere = ~std::uint64_t(0);

// One part of the blocks' scan, on cache lines of its own.
struct alignas(64) ScanPart {
    std::unique_ptr<CutCurveScan> scan;
    LineReader reader;
    std::int32_t slots = 0;
    std::atomic<bool> wanted{true};
    bool met = false; // it arrived at the next part's start in the state that part assumed
};

// Reads one part from its start, as if inside ENTITIES after the first, up to `limit`: where
// it arrives there at rest it stops, else it reads on and `dropLater` drops the parts after.
template <class DropLater>
void scanPart(ScanPart &part, bool first, std::uint64_t limit, PassKinds kinds,
              DropLater &&dropLater)
{
    PairStream stream(part.reader);
    SectionTracker sections(!first, kinds);
    CutCurveScan &scan = *part.scan;
    std::int32_t &slots = part.slots;
    runPass(
        stream, sections,
        [&](EntityKind kind) {
            if (sections.inBlockBody())
                scan.readBodySlot(stream, slots);
            else
                SkipEntity(kind, stream);
            ++slots;
        },
        [&](const Pair &) { scan.handle(stream, sections.inEntities(), slots); },
        [&](const Pair &pair, const SectionTracker &now) {
            if (!first && !part.wanted.load(std::memory_order_relaxed)) return true;
            if (pair.offset < limit) return false;
            part.met = pair.offset == limit && now.inEntities() && !now.afterSection() &&
                       !now.inBlockBody() && scan.atRest();
            if (part.met) return true;
            limit = nowhere;
            dropLater();
            return false;
        });
    if (part.reader.failed()) dropLater();
}

// The scan over the parts starting at `starts`, read at once; the parts that count taken
// over by the first, in order. Null where their outlines together pass the cap.
std::unique_ptr<CutCurveScan> scanParts(int fd, std::uint64_t size,
                                        const std::vector<std::uint64_t> &starts, bool curves,
                                        bool outlines, bool &readOk, std::int32_t &slots)
{
    // The INSERTs are no slots yet: which are parts is known only at the end.
    PassKinds kinds;
    kinds.curves = curves;
    kinds.blocks = true;
    const std::size_t n = starts.size();
    const std::unique_ptr<ScanPart[]> part(new ScanPart[n]);
    for (std::size_t k = 0; k < n; ++k) {
        part[k].scan = std::make_unique<CutCurveScan>(outlines);
        part[k].reader.attachAt(fd, starts[k], size - starts[k]);
    }
    runParts(n, [&](std::size_t k) {
        if (!part[k].wanted.load(std::memory_order_relaxed)) return;
        scanPart(part[k], k == 0, k + 1 < n ? starts[k + 1] : nowhere, kinds, [&] {
            for (std::size_t j = k + 1; j < n; ++j)
                part[j].wanted.store(false, std::memory_order_relaxed);
        });
    });
    std::size_t last = 0;
    while (last + 1 < n && part[last].met && !part[last].reader.failed())
        ++last;
    readOk = true;
    slots = 0;
    std::vector<CutCurveScan *> later;
    std::vector<std::int32_t> slotsBefore;
    for (std::size_t k = 0; k <= last; ++k) {
        readOk = readOk && !part[k].reader.failed();
        if (k > 0) later.push_back(part[k].scan.get()), slotsBefore.push_back(slots);
        slots += part[k].slots;
    }
    if (!part[0].scan->adopt(later, slotsBefore)) return nullptr;
    return std::move(part[0].scan);
}

} // namespace

BlockScan scanBlocks(int fd, std::uint64_t size, bool curves, bool outlines,
                     std::uint64_t splitFrom, std::size_t parts)
{
    BlockScan found;
    std::int32_t slots = 0;
    std::unique_ptr<CutCurveScan> scan = scanParts(
        fd, size, inputPartStarts(fd, size, splitFrom, parts, true), curves, outlines, found.readOk,
        slots);
    // The outlines' cap binds where one scan reaches it: read by one scan, as it must be.
    if (!scan) scan = scanParts(fd, size, {0}, curves, outlines, found.readOk, slots);
    found.cycle = scan->markCutBlocks(curves);
    found.partStarts = scan->partStarts();
    found.slots = scan->numberParts(slots);
    found.scan = std::move(scan);
    return found;
}
