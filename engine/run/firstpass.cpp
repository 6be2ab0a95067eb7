#include "firstpass.h"

#include "entitytable.h"
#include "helperthread.h"
#include "iobuffer.h"
#include "passloop.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t nowhere = std::numeric_limits<std::uint64_t>::max();

// The entities of one part of the input, with their stretches. Each part's
// state sits on cache lines of its own: two threads write theirs at every pair.
struct alignas(64) Part {
    EntityTable *table;
    ChunkedVector<Stretch> *stretches;
    LineReader reader;
};

// The names of the LAYER table's records, for a plan by layer: each record's first
// group 2 inside the TABLES section.
class LayerTableScan {
public:
    void handle(const Pair &pair, std::vector<std::string> &names)
    {
        const std::string_view code = pair.codeKey, value = pair.valueKey;
        if (afterSection_ && code == "2") inTables_ = value == "TABLES";
        afterSection_ = code == "0" && value == "SECTION";
        if (code == "0") {
            if (value == "ENDSEC") inTables_ = false;
            inRecord_ = inTables_ && value == "LAYER";
            named_ = false;
        } else if (inRecord_ && !named_ && code == "2") {
            names.emplace_back(value);
            named_ = true;
        }
    }

private:
    bool afterSection_ = false, inTables_ = false, inRecord_ = false, named_ = false;
};

template <class Stop> void capturePart(Part &part, SectionTracker &sections, Stop &&stop)
{
    PairStream stream(part.reader);
    LayerTableScan layers;
    EntityTable &table = *part.table;
    runPass(
        stream, sections,
        [&](EntityKind kind) {
            Stretch &span = part.stretches->emplaceBack();
            span.start = stream.current().offset;
            stream.startCrLfRun();
            CaptureEntity(*part.table, kind, stream);
            span.end = stream.hasPending() ? stream.current().offset : part.reader.offset();
            // The pair that ended the stretch was read with it, which only errs
            // on the safe side.
            span.crlf = stream.allCrLf();
            const std::uint64_t lines = 2 * (stream.runPairs() - (stream.hasPending() ? 1 : 0));
            if (stream.allLf() && lines <= mostLfLines) span.lfLines = lines;
        },
        [&](const Pair &pair) {
            if (table.keepLayers) layers.handle(pair, table.layerTable);
        },
        stop);
}

// The first line start after from where a "0" line is followed by a kind's
// name: a likely start pair. Only a guess; the reading before it decides.
std::uint64_t likelyStartPair(int fd, std::uint64_t from, std::uint64_t size, bool inserts)
{
    // Such a pair comes within a few lines in most drawings: a small read first, from
    // a buffer kept on large pages.
    for (const std::size_t most : {std::size_t(64) << 10, std::size_t(1) << 20}) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(most, size > from ? size - from : 1));
        const IoBuffer buf(want);
        const ssize_t got = readAt(fd, buf.data(), want, from);
        if (got <= 0) return nowhere;
        std::string_view text(buf.data(), static_cast<std::size_t>(got));
        std::size_t line = text.find('\n');
        std::string_view previous;
        std::size_t previousAt = 0;
        while (line != std::string_view::npos && line + 1 < text.size()) {
            const std::size_t at = line + 1;
            line = text.find('\n', at);
            if (line == std::string_view::npos) break;
            std::string_view current = trim(text.substr(at, line - at));
            if (previous == "0" && (kindNamed(current) || (inserts && current == "INSERT")))
                return from + previousAt;
            previous = current;
            previousAt = at;
        }
        if (static_cast<std::size_t>(got) < most) break;
    }
    return nowhere;
}

} // namespace

std::vector<std::uint64_t> inputPartStarts(int fd, std::uint64_t size, std::uint64_t splitFrom,
                                           std::size_t parts, bool inserts)
{
    std::vector<std::uint64_t> starts{0};
    if (size < splitFrom || size <= 1) return starts;
    // Parts of at least 1 MB, one a core where the input allows: the reading is most
    // of the pass, the parts' fresh pages and the joining of their tables far less.
    constexpr std::uint64_t partBytes = 1u << 20;
    const std::size_t wanted =
        parts > 0 ? parts
                  : std::clamp<std::size_t>(static_cast<std::size_t>(size / partBytes), 2,
                                            usableCores());
    for (std::size_t k = 1; k < wanted; ++k) {
        const std::uint64_t at = likelyStartPair(fd, size / wanted * k, size, inserts);
        if (at != nowhere && at > starts.back()) starts.push_back(at);
    }
    return starts;
}

namespace {

// The parts' own tables and stretches, for every part but the first, which fills the
// caller's; each part's reader on its share of the input.
struct alignas(64) Own {
    EntityTable table;
    ChunkedVector<Stretch> stretches;
};

std::unique_ptr<Part[]> partsAt(const std::vector<std::uint64_t> &starts, int fd,
                                std::uint64_t size, EntityTable &table,
                                ChunkedVector<Stretch> &stretches, Own *own)
{
    const std::size_t n = starts.size();
    std::unique_ptr<Part[]> part(new Part[n]);
    part[0].table = &table;
    part[0].stretches = &stretches;
    part[0].reader.share(fd, size);
    for (std::size_t k = 1; k < n; ++k) {
        EntityTable &t = own[k - 1].table;
        t.keepLines = table.keepLines;
        t.keepPoints = table.keepPoints;
        t.keepLinePoints = table.keepLinePoints;
        t.keepLayers = table.keepLayers;
        t.closedLwPolylines = table.closedLwPolylines;
        t.noteClosedCuts = table.noteClosedCuts;
        t.noteTurnLayouts = table.noteTurnLayouts;
        t.captureCurves = table.captureCurves;
        part[k].table = &t;
        part[k].stretches = &own[k - 1].stretches;
        part[k].reader.attachAt(fd, starts[k], size - starts[k]);
    }
    return part;
}

// Reads the parts at once; returns the last part that counts. Part k counts only if every
// part before it arrived at the next one's start pair in the very state that part
// assumed: inside ENTITIES, at a fresh start pair. A part that does not arrives reads on
// to the end itself, and the parts after it are dropped.
std::size_t captureParts(const std::vector<std::uint64_t> &starts, Part *part)
{
    const std::size_t n = starts.size();
    struct alignas(64) Outcome {
        std::atomic<bool> wanted{true};
        bool met = false;
    };
    const std::unique_ptr<Outcome[]> outcome(new Outcome[n]);
    auto dropAfter = [&](std::size_t k) {
        for (std::size_t j = k + 1; j < n; ++j)
            outcome[j].wanted.store(false, std::memory_order_relaxed);
    };
    runParts(n, [&](std::size_t k) {
        Outcome &out = outcome[k];
        if (!out.wanted.load(std::memory_order_relaxed)) return;
        SectionTracker sections(k > 0, passKindsOf(*part[0].table));
        std::uint64_t limit = k + 1 < n ? starts[k + 1] : nowhere;
        capturePart(part[k], sections, [&](const Pair &pair, const SectionTracker &now) {
            if (k > 0 && !out.wanted.load(std::memory_order_relaxed)) return true;
            if (pair.offset < limit) return false;
            out.met = pair.offset == limit && now.inEntities() && !now.afterSection();
            if (out.met) return true;
            limit = nowhere;
            dropAfter(k);
            return false;
        });
        if (part[k].reader.failed()) dropAfter(k);
    });
    std::size_t last = 0;
    while (last + 1 < n && outcome[last].met && !part[last].reader.failed())
        ++last;
    return last;
}

// The counting parts' entries and stretches moved into the first part's, in order.
void joinParts(Part *part, std::size_t last, EntityTable &table, ChunkedVector<Stretch> &stretches)
{
    // The parts' entries and stretches are shifted into line on every core.
    std::vector<ChunkedVector<Stretch> *> partStretches;
    std::vector<ChunkedVector<tpoly> *> partPolys;
    for (std::size_t k = 1; k <= last; ++k) {
        partStretches.push_back(part[k].stretches);
        partPolys.push_back(&part[k].table->polys);
    }
    const auto everyCore = [](std::size_t count, const auto &work) { runParts(count, work); };
    stretches.takeAllOf(partStretches.data(), partStretches.size(), everyCore);
    table.polys.takeAllOf(partPolys.data(), partPolys.size(), everyCore);
    for (std::size_t k = 1; k <= last; ++k) {
        EntityTable &t = *part[k].table;
        const std::int32_t firstOfPart = table.anzpoly;
        table.anzpoly += t.anzpoly;
        if (table.keepLayers) table.adoptLayers(t, firstOfPart);
        table.lines.adopt(t.lines);
        table.points.adopt(t.points);
    }
}

} // namespace

FirstPassResult captureInput(int fd, std::uint64_t size, EntityTable &table,
                             ChunkedVector<Stretch> &stretches, std::uint64_t splitFrom,
                             std::size_t parts)
{
    // With the blocks sorted, a drawing may be INSERTs alone.
    const std::vector<std::uint64_t> starts =
        inputPartStarts(fd, size, splitFrom, parts, table.captureBlocks);
    const std::size_t n = starts.size();
    const std::unique_ptr<Own[]> own(new Own[n - 1]);
    const std::unique_ptr<Part[]> part = partsAt(starts, fd, size, table, stretches, own.get());
    const std::size_t last = captureParts(starts, part.get());
    bool readOk = true;
    for (std::size_t k = 0; k <= last; ++k)
        readOk = readOk && !part[k].reader.failed();
    joinParts(part.get(), last, table, stretches);
    // What the helpers' threads freed stays in their own heaps unless given back.
    if (n > 1) malloc_trim(0);
    return {readOk, part[last].reader.offset()};
}
