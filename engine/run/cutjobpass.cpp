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
    SectionTracker sections(false, table.captureCurves);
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
