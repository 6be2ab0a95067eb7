#include "firstpass.h"

#include "entitytable.h"
#include "helperthread.h"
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
        },
        [&](const Pair &pair) {
            if (table.keepLayers) layers.handle(pair, table.layerTable);
        },
        stop);
}

// The first line start after from where a "0" line is followed by a kind's
// name: a likely start pair. Only a guess; the first half's reading decides.
std::uint64_t likelyStartPair(int fd, std::uint64_t from, std::uint64_t size)
{
    // Left as allocated, and no larger than what is left of the input.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(1u << 20, size > from ? size - from : 1));
    const std::unique_ptr<char[]> buf(new char[want]);
    const ssize_t got = readAt(fd, buf.get(), want, from);
    if (got <= 0) return nowhere;
    std::string_view text(buf.get(), static_cast<std::size_t>(got));
    std::size_t line = text.find('\n');
    std::string_view previous;
    std::size_t previousAt = 0;
    while (line != std::string_view::npos && line + 1 < text.size()) {
        const std::size_t at = line + 1;
        line = text.find('\n', at);
        if (line == std::string_view::npos) break;
        std::string_view current = trim(text.substr(at, line - at));
        if (previous == "0" && kindNamed(current)) return from + previousAt;
        previous = current;
        previousAt = at;
    }
    return nowhere;
}

} // namespace

FirstPassResult captureInput(int fd, std::uint64_t size, EntityTable &table,
                             ChunkedVector<Stretch> &stretches, std::uint64_t splitFrom)
{
    Part first{&table, &stretches, {}};
    first.reader.share(fd, size);
    SectionTracker firstSections;
    auto firstOnly = [&]() -> FirstPassResult {
        return {!first.reader.failed(), first.reader.offset()};
    };
    auto alone = [&]() {
        capturePart(first, firstSections,
                    [](const Pair &, const SectionTracker &) { return false; });
        return firstOnly();
    };
    const std::uint64_t split =
        size >= splitFrom && size > 1 ? likelyStartPair(fd, size / 2, size) : nowhere;
    if (split == nowhere) return alone();

    struct alignas(64) Half {
        EntityTable table;
        ChunkedVector<Stretch> stretches;
    } half;
    EntityTable &secondTable = half.table;
    ChunkedVector<Stretch> &secondStretches = half.stretches;
    secondTable.keepLines = table.keepLines;
    secondTable.keepPoints = table.keepPoints;
    secondTable.keepLinePoints = table.keepLinePoints;
    secondTable.keepLayers = table.keepLayers;
    secondTable.closedLwPolylines = table.closedLwPolylines;
    Part second{&secondTable, &secondStretches, {}};
    second.reader.attachAt(fd, split, size - split);
    alignas(64) std::atomic<bool> wanted{true};
    HelperThread reading;
    const bool started = reading.start([&] {
        SectionTracker sections(true);
        capturePart(second, sections, [&](const Pair &, const SectionTracker &) {
            return !wanted.load(std::memory_order_relaxed);
        });
    });
    if (!started) return alone(); // no thread to be had: one reading does it all
    // However the first half ends, the second stops before it is joined.
    struct Stop {
        std::atomic<bool> &wanted;
        ~Stop() { wanted = false; }
    } stop{wanted};

    bool met = false;
    std::uint64_t limit = split;
    capturePart(first, firstSections, [&](const Pair &pair, const SectionTracker &sections) {
        if (pair.offset < limit) return false;
        // The second half's start state: a start pair inside ENTITIES, read fresh.
        met = pair.offset == limit && sections.inEntities() && !sections.afterSection();
        if (met) return true;
        limit = nowhere;
        wanted = false;
        return false;
    });
    if (!met) return firstOnly(); // the second half is stopped and dropped on the way out
    reading.join();

    stretches.takeAll(secondStretches);
    table.polys.takeAll(secondTable.polys);
    const std::int32_t firstOfSecond = table.anzpoly;
    table.anzpoly += secondTable.anzpoly;
    if (table.keepLayers) table.adoptLayers(secondTable, firstOfSecond);
    table.lines.adopt(secondTable.lines);
    table.points.adopt(secondTable.points);
    // What the second half's thread freed stays in its own heap unless given back.
    malloc_trim(0);
    return {!first.reader.failed() && !second.reader.failed(), second.reader.offset()};
}
