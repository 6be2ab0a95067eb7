#include "cutjobpass.h"

#include "cutcurvescan.h"
#include "entitytable.h"
#include "linereader.h"
#include "pairstream.h"
#include "passloop.h"

bool gatherCutJob(int fd, std::uint64_t inputEnd, EntityTable &table, bool outlines,
                  std::unique_ptr<CutCurveScan> *keep)
{
    LineReader reader;
    reader.attachAt(fd, 0, inputEnd);
    PairStream stream(reader);
    // With the curves sorted, a SPLINE or ELLIPSE is a slot, not a curve left in place.
    SectionTracker sections(false, passKindsOf(table));
    auto scan = std::make_unique<CutCurveScan>(outlines);
    std::int32_t slots = 0;
    runPass(
        stream, sections,
        [&](EntityKind kind) {
            if (kind == EntityKind::Insert)
                scan->readPart(stream, slots);
            else {
                if (sections.inBlockBody()) scan->noteBodySlot(slots);
                SkipEntity(kind, stream);
            }
            ++slots;
        },
        [&](const Pair &) { scan->handle(stream, sections.inEntities(), slots); },
        [](const Pair &, const SectionTracker &) { return false; });
    if (keep)
        *keep = std::move(scan);
    else
        scan->finish(table.job);
    return !reader.failed() && slots == table.anzpoly;
}

BlockScan scanBlocks(int fd, std::uint64_t inputEnd, bool curves)
{
    LineReader reader;
    reader.attachAt(fd, 0, inputEnd);
    PairStream stream(reader);
    PassKinds kinds;
    kinds.curves = curves;
    SectionTracker sections(false, kinds);
    CutCurveScan scan;
    runPass(
        stream, sections, [&](EntityKind kind) { SkipEntity(kind, stream); },
        [&](const Pair &) { scan.handle(stream, sections.inEntities(), 0); },
        [](const Pair &, const SectionTracker &) { return false; });
    BlockScan found;
    found.readOk = !reader.failed();
    found.cycle = scan.markCutBlocks(curves);
    found.partStarts = scan.partStarts();
    return found;
}
