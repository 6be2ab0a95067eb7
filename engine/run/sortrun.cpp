#include "sortrun.h"

#include "sortvariants.h"

#include "capture.h"
#include "blockorder.h"
#include "cutcurvescan.h"
#include "cutjobpass.h"
#include "entitytable.h"
#include "filedescriptor.h"
#include "firstpass.h"
#include "helperthread.h"
#include "linereader.h"
#include "linewriter.h"
#include "ordering.h"
#include "outputfile.h"
#include "pairstream.h"
#include "passloop.h"
#include "plainorder.h"
#include "planorder.h"
#include "rankfeed.h"
#include "secondpass.h"

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The input is read twice, so it must be a regular file. O_NONBLOCK keeps a
// FIFO from blocking the open; it means nothing for a regular file.
FileDescriptor openInput(const std::string &path, struct stat &st)
{
    if (path.empty()) return {};
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return fd;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the open input is still the file that was first opened, unchanged.
bool unchanged(int fd, const struct stat &first)
{
    struct stat now {};
    return fstat(fd, &now) == 0 && sameFile(first, now);
}

// The figures, --never-worse and a preview, which draws the curves left in place, need them.
bool gathersCuts(const SortSettings &settings)
{
    return settings.gatherCuts || settings.plan.neverWorse || settings.keepPoints;
}

// The ordering the run asks for, every rank into the feed.
void orderFor(EntityTable &table, const SortSettings &settings, const SortVariant &reference,
              RankFeed &ranks, CutCurveScan *blocks)
{
    if (blocks)
        orderWithBlocks(table, settings.criterion, settings.start, settings.plan, *blocks,
                        gathersCuts(settings), ranks);
    else if (reference.plainOrdering && settings.plan.any())
        orderPlannedPlain(table, settings.criterion, settings.start, settings.plan, ranks);
    else if (reference.plainOrdering)
        orderPlain(table, settings.criterion, settings.start, ranks);
    else
        orderEntities(table, settings.criterion, settings.start, settings.plan, ranks);
}

// The output is written on a second thread while the ordering searches: slot k
// needs only the ranks up to k. The table gets its ranks once, here.
void orderBesideWriter(EntityTable &table, const SortSettings &settings,
                       const SortVariant &reference, RankFeed &ranks, SlotWriter &slots,
                       CutCurveScan *blocks)
{
    HelperThread writing;
    // No thread to be had: the ordering first, then the output.
    if (reference.writerThread) writing.start([&] { slots.writeAll(); });
    RankFeed::AbortUnlessDone abort(ranks);
    orderFor(table, settings, reference, ranks, blocks);
    abort.done();
    // The redraw needs the table's ranks now; else they wait until the writer needs
    // no more help.
    if (settings.afterOrdering) {
        ranks.copyToTable(table);
        settings.afterOrdering();
    }
    // This thread is free now: it gathers the writer's next slot batches and helps with
    // its sweeps, and ranks the table while the writer writes the last.
    if (writing.running())
        slots.gatherAhead();
    else
        slots.writeAll();
    if (!settings.afterOrdering) ranks.copyToTable(table);
    writing.join();
}

} // namespace

SortResult sortDxf(const std::string &inputPath, const std::string &outputPath,
                   const SortSettings &settings, EntityTable &table)
{
    return sortDxfWith(inputPath, outputPath, settings, SortVariant{}, table);
}

namespace {

// What the passes before the ordering found, beyond the table.
struct Captured {
    std::uint64_t inputEnd = 0;
    // With the blocks sorted: the blocks, parts and fixed cuts, until the blocks are ordered.
    std::unique_ptr<CutCurveScan> blocks;
    std::string cycle; // a block that inserts itself
};

// With the blocks sorted, a pass before the first finds the parts and the cut curves between
// the slots; then the first pass's capture, and without the blocks the cut curves where the
// run needs them. ReadInput when the input could not be read, BlockCycle for a block that
// inserts itself.
SortError captureAll(int fd, std::uint64_t size, EntityTable &table,
                     ChunkedVector<Stretch> &stretches, const SortSettings &settings,
                     const SortVariant &reference, Captured &captured)
{
    const bool blocks = settings.plan.blocks;
    // The parts' outlines come from their blocks' points.
    const bool outlines = settings.keepPoints || (blocks && settings.plan.innerFirst);
    std::int32_t blockSlots = 0;
    const std::uint64_t splitFrom =
        blocks ? std::min(reference.tuning.splitFirstPassFrom, reference.tuning.splitBlocksFrom)
               : reference.tuning.splitFirstPassFrom;
    if (blocks) {
        BlockScan found = scanBlocks(fd, size, settings.plan.curves, outlines, splitFrom,
                                     reference.tuning.firstPassParts);
        if (!found.readOk) return SortError::ReadInput;
        if (!found.cycle.empty()) {
            captured.cycle = found.cycle;
            return SortError::BlockCycle;
        }
        table.partStarts = std::move(found.partStarts);
        blockSlots = found.slots;
        captured.blocks = std::move(found.scan);
    }
    const FirstPassResult first = captureInput(fd, size, table, stretches, splitFrom,
                                               reference.tuning.firstPassParts);
    captured.inputEnd = first.inputEnd;
    if (!first.readOk) return SortError::ReadInput;
    // The scan before counted the slots the first pass must have met.
    if (blocks) return blockSlots == table.anzpoly ? SortError::None : SortError::ReadInput;
    if (gathersCuts(settings) && !gatherCutJob(fd, first.inputEnd, table, outlines))
        return SortError::ReadInput;
    return SortError::None;
}

// The table as the run needs it: lines, points and layers kept as the settings ask.
void prepareTable(EntityTable &table, const SortSettings &settings, const SortVariant &reference)
{
    table.reset();
    table.keepLines = reference.keepLines;
    // Containment needs the outlines; a plan by layer needs the layers.
    // A closed outline started at another vertex needs its vertices.
    table.keepPoints = settings.keepPoints || settings.plan.innerFirst || settings.plan.bestStart ||
                       settings.plan.join;
    // Only a preview reads the points as they are stored.
    table.keepLinePoints = settings.keepPoints;
    table.keepLayers = settings.plan.grouped();
    table.closedLwPolylines = settings.plan.innerFirst || settings.plan.turning();
    table.noteClosedCuts = gathersCuts(settings) || settings.plan.blocks;
    table.noteTurnLayouts = settings.plan.turning();
    table.captureCurves = settings.plan.curves;
    table.captureBlocks = settings.plan.blocks;
}

// Orders the captured table and writes the output; false when the input could not be
// read again as it was.
bool orderAndWrite(int inFd, LineWriter &writer, EntityTable &table,
                   const ChunkedVector<Stretch> &stretches, Captured &captured,
                   const SortSettings &settings, const SortVariant &reference)
{
    const std::uint64_t inputEnd = captured.inputEnd;
    CutCurveScan *blocks = captured.blocks.get();
    RankFeed ranks;
    ranks.reset(static_cast<std::size_t>(table.anzpoly));
    // The writer learns from the feed whether it rewrites turned entries.
    if (settings.plan.turning()) ranks.enableTurns();
    SlotWriter slots(inFd, writer, table, stretches, ranks, inputEnd,
                     reference.tuning.slotBatchBytes);
    if (!reference.pairwiseSecondPass) {
        orderBesideWriter(table, settings, reference, ranks, slots, blocks);
        return slots.readOk();
    }
    orderFor(table, settings, reference, ranks, blocks);
    ranks.copyToTable(table);
    if (settings.afterOrdering) settings.afterOrdering();
    std::int64_t slot = 0;
    LineReader reader;
    reader.attachAt(inFd, 0, inputEnd);
    PairStream stream(reader);
    runPass(
        stream,
        [&](EntityKind kind) {
            SkipEntity(kind, stream);
            slots.writeSlot(slot++);
        },
        [&](const Pair &pair) { WritePair(writer, pair); }, passKindsOf(table));
    // A different number of slots means the input changed between the passes.
    return slots.readOk() && !reader.failed() && slot == table.anzpoly;
}

} // namespace

SortResult sortDxfWith(const std::string &inputPath, const std::string &outputPath,
                       const SortSettings &settings, const SortVariant &reference,
                       EntityTable &table)
{
    struct stat first {};
    FileDescriptor firstInput = openInput(inputPath, first);
    if (!firstInput.valid()) return {SortError::OpenInput, inputPath};

    OutputFile output;
    if (!output.create(outputPath, firstInput.get())) return {SortError::CreateOutput, outputPath};

    prepareTable(table, settings, reference);
    ChunkedVector<Stretch> stretches;
    Captured captured;
    const SortError capture = captureAll(firstInput.get(), static_cast<std::uint64_t>(first.st_size),
                                         table, stretches, settings, reference, captured);
    if (capture == SortError::BlockCycle) return {capture, captured.cycle};
    if (capture != SortError::None || !unchanged(firstInput.get(), first))
        return {SortError::ReadInput, inputPath};
    firstInput.reset();

    // Opened again by its name: the second pass must read the file that is there now.
    struct stat second {};
    FileDescriptor secondInput = openInput(inputPath, second);
    if (!secondInput.valid()) return {SortError::OpenInput, inputPath};
    if (!sameFile(first, second)) return {SortError::ReadInput, inputPath};
    const int inFd = secondInput.get();

    LineWriter writer(static_cast<std::uint64_t>(first.st_size));
    writer.attach(output.fd());
    if (output.temporary()) writer.startWriteback();
    const bool readOk =
        orderAndWrite(inFd, writer, table, stretches, captured, settings, reference);
    if (!readOk || !unchanged(inFd, first)) return {SortError::ReadInput, inputPath};
    if (!writer.flush() || !output.commit()) return {SortError::WriteOutput, outputPath};
    return {};
}

SortResult sortDescriptorsWith(int inFd, int outFd, const SortSettings &settings,
                               const SortVariant &reference, EntityTable &table)
{
    struct stat first {};
    if (fstat(inFd, &first) != 0 || !S_ISREG(first.st_mode)) return {SortError::OpenInput, {}};
    // The first pass reads from the descriptor's own offset.
    if (lseek(inFd, 0, SEEK_SET) != 0) return {SortError::ReadInput, {}};

    prepareTable(table, settings, reference);
    ChunkedVector<Stretch> stretches;
    Captured captured;
    const SortError capture = captureAll(inFd, static_cast<std::uint64_t>(first.st_size), table,
                                         stretches, settings, reference, captured);
    if (capture == SortError::BlockCycle) return {capture, captured.cycle};
    if (capture != SortError::None || !unchanged(inFd, first)) return {SortError::ReadInput, {}};

    LineWriter writer(static_cast<std::uint64_t>(first.st_size));
    writer.attach(outFd);
    const bool readOk =
        orderAndWrite(inFd, writer, table, stretches, captured, settings, reference);
    if (!readOk || !unchanged(inFd, first)) return {SortError::ReadInput, {}};
    if (!writer.flush()) return {SortError::WriteOutput, {}};
    return {};
}
