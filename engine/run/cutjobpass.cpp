#include "cutjobpass.h"

#include "cutcurvescan.h"
#include "entitytable.h"
#include "linereader.h"
#include "pairstream.h"
#include "passloop.h"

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

BlockScan scanBlocks(int fd, std::uint64_t inputEnd, bool curves, bool outlines)
{
    LineReader reader;
    reader.attachAt(fd, 0, inputEnd);
    PairStream stream(reader);
    // The INSERTs are no slots yet: which are parts is known only at the end.
    PassKinds kinds;
    kinds.curves = curves;
    kinds.blocks = true;
    SectionTracker sections(false, kinds);
    auto scan = std::make_unique<CutCurveScan>(outlines);
    std::int32_t slots = 0;
    runPass(
        stream, sections,
        [&](EntityKind kind) {
            if (sections.inBlockBody())
                scan->readBodySlot(stream, slots);
            else
                SkipEntity(kind, stream);
            ++slots;
        },
        [&](const Pair &) { scan->handle(stream, sections.inEntities(), slots); },
        [](const Pair &, const SectionTracker &) { return false; });
    BlockScan found;
    found.readOk = !reader.failed();
    found.cycle = scan->markCutBlocks(curves);
    found.partStarts = scan->partStarts();
    found.slots = scan->numberParts(slots);
    found.scan = std::move(scan);
    return found;
}
