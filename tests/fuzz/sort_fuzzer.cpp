// Fuzz entry over a whole sort run: the pair stream, the capture, both orderings
// and the writer, checked against a plain model of the line and stretch rules.
#include "containment.h"
#include "cutcurvescan.h"
#include "entitytable.h"
#include "entityturn.h"
#include "helperthread.h"
#include "joinpaths.h"
#include "ordering.h"
#include "plainorder.h"
#include "planorder.h"
#include "rankfeed.h"
#include "sortvariants.h"
#include "sortrun.h"
#include "travel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A broken rule must stop the fuzzer and the replay alike, in every build.
void check(bool ok, const char *what)
{
    if (ok) return;
    std::fprintf(stderr, "sort_fuzzer: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Input and output are files in memory: real ones and their sync would cost far
// more than the sort of a small input.
struct Files {
    int input = memfd_create("strivane-fuzz-in", MFD_CLOEXEC);
    int output = memfd_create("strivane-fuzz-out", MFD_CLOEXEC);
    Files() { check(input >= 0 && output >= 0, "no file in memory"); }
    ~Files()
    {
        ::close(input);
        ::close(output);
    }
};

Files &files()
{
    static Files f;
    return f;
}

bool writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    if (::ftruncate(fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// An empty output, written from its start.
bool emptied(int fd)
{
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

std::string readAll(int fd)
{
    std::string out;
    char buf[1 << 16];
    for (ssize_t got; (got = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0;)
        out.append(buf, static_cast<std::size_t>(got));
    return out;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

// The input's lines by the line rules, read the simplest way: all at once.
std::vector<std::string> modelLines(std::string_view bytes)
{
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t lf = bytes.find('\n', pos);
        std::string_view raw = bytes.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
        std::string line;
        for (char c : raw)
            if (c != '\r') line.push_back(c);
        lines.push_back(std::move(line));
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    if (lines.size() % 2) lines.emplace_back();
    return lines;
}

bool isStart(std::string_view code, std::string_view value, bool curves)
{
    if (trimmed(code) != "0") return false;
    value = trimmed(value);
    return value == "POLYLINE" || value == "LINE" || value == "LWPOLYLINE" || value == "ARC" ||
           value == "CIRCLE" || (curves && (value == "SPLINE" || value == "ELLIPSE"));
}

// The input cut into what stays in place and the stretches that move.
struct Model {
    std::vector<std::string> pieces; // text between the slots: pieces.size() == slots + 1
    std::vector<std::string> stretches;
};

Model model(const std::vector<std::string> &lines, bool curves)
{
    Model m;
    m.pieces.emplace_back();
    bool inEntities = false, afterSection = false;
    for (std::size_t i = 0; i < lines.size();) {
        std::string_view code = trimmed(lines[i]), value = trimmed(lines[i + 1]);
        // The section's name is the group 2 right after 0/SECTION; 0/ENDSEC ends it.
        if (afterSection && code == "2") inEntities = value == "ENTITIES";
        afterSection = code == "0" && value == "SECTION";
        if (code == "0" && value == "ENDSEC") inEntities = false;
        if (!(inEntities && isStart(lines[i], lines[i + 1], curves))) {
            m.pieces.back() += lines[i] + "\r\n" + lines[i + 1] + "\r\n";
            i += 2;
            continue;
        }
        const bool polyline = value == "POLYLINE";
        std::string stretch = lines[i] + "\r\n" + lines[i + 1] + "\r\n";
        for (i += 2; i < lines.size(); i += 2) {
            std::string_view c = trimmed(lines[i]), v = trimmed(lines[i + 1]);
            if (c == "0" && !(polyline && (v == "SEQEND" || v == "VERTEX"))) break;
            stretch += lines[i] + "\r\n" + lines[i + 1] + "\r\n";
        }
        m.stretches.push_back(std::move(stretch));
        m.pieces.emplace_back();
    }
    return m;
}

std::uint64_t hashOf(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

std::vector<std::int32_t> ranks(const EntityTable &table)
{
    std::vector<std::int32_t> r;
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        r.push_back(table.polys[i].nr);
    return r;
}

// The entries in the order of their ranks.
std::vector<std::int32_t> byRank(const EntityTable &table)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly));
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        order[static_cast<std::size_t>(table.polys[i].nr)] = i;
    return order;
}

// A start point as the start fields can give one: finite, taken from the drawing
// now and then so that ties with entry points come up.
StartPoint startFor(std::uint64_t h, const EntityTable &table)
{
    StartPoint s;
    if (table.anzpoly == 0 || h % 3 == 0) return s;
    const tpoly &p = table.polys[static_cast<std::int32_t>((h >> 8) % table.anzpoly)];
    double x = h % 3 == 1 ? p.reinx : p.rausx, y = h % 3 == 1 ? p.reiny : p.rausy,
           z = h % 3 == 1 ? p.reinz : p.rausz;
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) s = {x, y, z};
    return s;
}

// The plain scan is quadratic; beyond this many entries the comparison is left out.
constexpr std::int32_t plainLimit = 3000;

// Sorts under a plan into the output; its bytes, and the table with the ranks.
std::string sortPlanned(Files &f, const SortSettings &settings, const SortVariant &way,
                        EntityTable &table)
{
    check(emptied(f.output), "cannot empty the output");
    check(sortDescriptorsWith(f.input, f.output, settings, way, table).ok(),
          "the planned sort failed");
    return readAll(f.output);
}

// A stretch's pairs, each as its trimmed code and its two lines.
std::vector<std::pair<std::string, std::string>> pairsOf(const std::string &stretch)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t at = 0;
    while (at < stretch.size()) {
        const std::size_t a = stretch.find('\n', at);
        const std::size_t b = a == std::string::npos ? a : stretch.find('\n', a + 1);
        const std::size_t end = b == std::string::npos ? stretch.size() : b + 1;
        const std::string code(trimmed(stretch.substr(at, a == std::string::npos ? a : a - at)));
        pairs.emplace_back(code, stretch.substr(at, end - at));
        at = end;
    }
    return pairs;
}

// What a turn must leave as it is: every pair outside the vertex data in its order, and a
// POLYLINE's VERTEX blocks but for their widths and bulges, in any order.
std::vector<std::string> outsideVertexData(const std::string &stretch, EntityKind kind)
{
    // A SPLINE's points, fit points, tangents, knots and weights all turn.
    static const std::vector<std::string> splineVertex{"10", "20", "30", "11", "21", "31", "12",
                                                       "22", "32", "13", "23", "33", "40", "41"};
    static const std::vector<std::string> lineVertex{"10", "20", "30", "11", "21", "31"},
        lwVertex{"10", "20", "30", "40", "41", "42", "91"}, segment{"40", "41", "42"};
    auto in = [](const std::vector<std::string> &set, const std::string &c) {
        return std::find(set.begin(), set.end(), c) != set.end();
    };
    std::vector<std::string> kept, blocks;
    bool inVertex = false;
    for (const auto &[code, text] : pairsOf(stretch)) {
        if (kind == EntityKind::Line && in(lineVertex, code)) continue;
        if (kind == EntityKind::Spline && in(splineVertex, code)) continue;
        if (kind == EntityKind::LwPolyline && in(lwVertex, code)) continue;
        if (kind == EntityKind::Polyline) {
            if (code == "0") {
                inVertex = trimmed(text.substr(text.find('\n') + 1)) == "VERTEX";
                if (inVertex) blocks.emplace_back();
            }
            if (inVertex) {
                if (!in(segment, code)) blocks.back() += text;
                continue;
            }
        }
        kept.push_back(text);
    }
    std::sort(blocks.begin(), blocks.end());
    kept.insert(kept.end(), blocks.begin(), blocks.end());
    return kept;
}

// A turned plan: only entries the rules allow are turned, each rewritten in place of its
// stretch with nothing but its vertex data changed and turned back to what it was, and
// the output read again travels what the plan says.
void checkTurns(Files &f, const SortSettings &settings, const EntityTable &table,
                const Model &m, const std::string &bytes)
{
    check(table.turns.size() == static_cast<std::size_t>(table.anzpoly), "no turns noted");
    std::string expected = m.pieces[0];
    const std::vector<std::int32_t> order = byRank(table);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::int32_t i = order[k];
        const tpoly written = table.asWritten(i);
        const std::int32_t turn = table.turns[static_cast<std::size_t>(i)];
        const std::string &stretch = m.stretches[static_cast<std::size_t>(i)];
        std::string turned = stretch;
        if (turn != turnAsWritten) {
            check(turn == turnReversed ? (settings.plan.reverse || settings.plan.join) &&
                                             canReverse(written)
                                       : settings.plan.bestStart && canRotate(written) &&
                                             turn < written.anzp,
                  "an entry turned that may not be");
            check(turnEntityLines(stretch, written.kind, turn, turned),
                  "a turned entry could not be rewritten");
            check(outsideVertexData(turned, written.kind) ==
                      outsideVertexData(stretch, written.kind),
                  "a turn changed more than the vertex data");
            // Turned back, an entry holds its pairs again, those outside the vertex data in
            // their order (a width or bulge may sit elsewhere in its VERTEX). A SPLINE's
            // mirrored knots are written anew, so it is left out.
            std::string back;
            auto sortedPairs = [](const std::string &lines) {
                auto pairs = pairsOf(lines);
                std::sort(pairs.begin(), pairs.end());
                return pairs;
            };
            check(written.kind == EntityKind::Spline ||
                      (turnEntityLines(turned, written.kind,
                                       turn == turnReversed ? turnReversed : written.anzp - turn,
                                       back) &&
                       sortedPairs(back) == sortedPairs(stretch) &&
                       outsideVertexData(back, written.kind) ==
                           outsideVertexData(stretch, written.kind)),
                  "a turned entry does not turn back");
        }
        expected += turned + m.pieces[k + 1];
    }
    check(bytes == expected, "the turned output differs from the model");
    // A VERTEX or SEQEND left in place after a slot joins whatever POLYLINE moves in front of
    // it, for every sort: read back, such an output holds other polylines.
    for (std::size_t k = 1; k < m.pieces.size(); ++k) {
        const auto pairs = pairsOf(m.pieces[k]);
        if (pairs.empty() || pairs[0].first != "0") continue;
        const std::string &text = pairs[0].second;
        const std::string_view v = trimmed(std::string_view(text).substr(text.find('\n') + 1));
        if (v == "VERTEX" || v == "SEQEND") return;
    }
    // The output's own order, as the next sort reads it, travels what the plan says. It is
    // read from a file of its own: the checks after this one sort the input again.
    struct OwnFile {
        int fd = memfd_create("strivane-fuzz-back", MFD_CLOEXEC);
        ~OwnFile() { ::close(fd); }
    } written;
    check(written.fd >= 0 &&
              writeAll(written.fd, reinterpret_cast<const std::uint8_t *>(bytes.data()),
                       bytes.size()),
          "cannot write the output back");
    SortSettings capture = settings;
    capture.plan = PlanOptions{};
    capture.plan.innerFirst = true; // a closed LWPOLYLINE exits where it enters
    capture.plan.curves = settings.plan.curves;
    capture.gatherCuts = table.job.gathered; // the curves left in place count as they did
    EntityTable back;
    check(emptied(f.output), "cannot empty the output");
    check(sortDescriptorsWith(written.fd, f.output, capture, SortVariant{}, back).ok(),
          "the output could not be read back");
    check(travelInFileOrder(back, settings.start) == travelInRankOrder(table, settings.start),
          "the output travels other than the turned plan says");
}

std::int64_t pointCount(const EntityTable &table)
{
    std::int64_t n = 0;
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        n += table.polys[i].anzp;
    return n;
}

bool finitePoints(const std::vector<Tmypoi> &pts)
{
    return std::all_of(pts.begin(), pts.end(), [](const Tmypoi &p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    });
}

// Under --inner-first every entry inside a contour comes before it. A contour is a closed
// entity of the drawing or, under --join, an outline: its pieces' points along the path,
// cut as one run. A piece lies inside only with its whole path.
void checkInnerFirst(const EntityTable &table, const PlanOptions &plan)
{
    struct Contour {
        std::vector<std::int32_t> members;
        std::vector<Tmypoi> polygon;
    };
    std::vector<Contour> contours;
    auto pointsOf = [&](std::int32_t i) {
        const PointList pts = table.ps(i);
        return std::vector<Tmypoi>(pts.begin(), pts.end());
    };
    for (std::int32_t b = 0; b < table.anzpoly; ++b)
        if (isContour(table.polys[b])) contours.push_back({{b}, pointsOf(b)});
    std::vector<std::vector<std::int32_t>> fellows(static_cast<std::size_t>(table.anzpoly));
    for (std::int32_t a = 0; a < table.anzpoly; ++a)
        fellows[static_cast<std::size_t>(a)] = {a};
    if (plan.join) {
        const JoinedTable j = joinPieces(table, plan.joinTolerance, plan.reverse, false);
        for (const JoinedPath &path : j.paths) {
            Contour outline;
            for (const JoinedPath::Piece &p : path.pieces) {
                outline.members.push_back(p.entry);
                std::vector<Tmypoi> pts = pointsOf(p.entry);
                if (!p.forward) std::reverse(pts.begin(), pts.end());
                outline.polygon.insert(outline.polygon.end(), pts.begin(), pts.end());
            }
            for (const std::int32_t piece : outline.members)
                fellows[static_cast<std::size_t>(piece)] = outline.members;
            if (path.outline) contours.push_back(std::move(outline));
        }
    }
    for (const Contour &c : contours) {
        if (c.polygon.size() < 3 || !finitePoints(c.polygon)) continue;
        std::int32_t first = table.anzpoly;
        for (const std::int32_t m : c.members)
            first = std::min(first, table.polys[m].nr);
        const std::int32_t layer = table.polys[c.members.front()].layer;
        for (std::int32_t a = 0; a < table.anzpoly; ++a) {
            // The rule holds within a layer's group.
            if (std::find(c.members.begin(), c.members.end(), a) != c.members.end() ||
                table.ps(a).empty() || (plan.grouped() && table.polys[a].layer != layer))
                continue;
            bool inside = true;
            for (const std::int32_t piece : fellows[static_cast<std::size_t>(a)]) {
                const std::vector<Tmypoi> pts = pointsOf(piece);
                inside = inside && finitePoints(pts) &&
                         std::all_of(pts.begin(), pts.end(), [&](const Tmypoi &q) {
                             return strictlyInside(q, c.polygon);
                         });
            }
            if (inside)
                check(table.polys[a].nr < first, "an entry inside a contour comes after it");
        }
    }
}

// A random cut plan: the ranks a permutation, every entry inside a contour before it,
// improvement never longer than the greedy chain it started from, the same bytes twice,
// and without improvement the plain scans' ranks.
void checkPlan(Files &f, std::uint64_t h, SortSettings settings, const SortVariant &way,
               const Model &m)
{
    PlanOptions &plan = settings.plan;
    plan.innerFirst = (h >> 22) & 1;
    plan.improve = ((h >> 23) & 1) && settings.criterion == SortCriterion::LastPart;
    plan.byLayer = (h >> 24) & 1;
    plan.neverWorse = (h >> 25) & 1;
    if ((h >> 26) & 1) plan.layers = {"0", "b"};
    plan.reverse = (h >> 31) & 1;
    plan.bestStart = (h >> 32) & 1;
    plan.join = (h >> 33) & 1;
    if ((h >> 34) & 1) plan.joinTolerance = 0.5;
    if (!plan.any()) plan.innerFirst = true;
    EntityTable table, again;
    const std::string bytes = sortPlanned(f, settings, way, table);
    check(sortPlanned(f, settings, way, again) == bytes, "a plan gave other bytes the second time");

    std::vector<char> seen(static_cast<std::size_t>(table.anzpoly), 0);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t nr = table.polys[i].nr;
        check(nr >= 0 && nr < table.anzpoly && !seen[static_cast<std::size_t>(nr)],
              "a plan's ranks are no permutation");
        seen[static_cast<std::size_t>(nr)] = 1;
    }
    if (plan.innerFirst && !plan.neverWorse && table.anzpoly <= 400 && table.keepPoints)
        checkInnerFirst(table, plan);
    const StartPoint start = settings.start;
    // The file's order is kept where the machine travels less through it.
    if (plan.neverWorse)
        check(travelInRankOrder(table, start) <= travelInFileOrder(table, start),
              "--never-worse made the machine travel farther than the file's order");
    if (plan.improve && !plan.neverWorse) {
        SortSettings greedy = settings;
        greedy.plan.improve = false;
        EntityTable before;
        sortPlanned(f, greedy, way, before);
        // By the ordering's own measure: the machine's also weighs what the search cannot move.
        check(travelOf(table, byRank(table), start) <= travelOf(before, byRank(before), start),
              "the improved plan travels farther than the greedy one");
    } else if (!plan.improve && plan.turning() && table.anzpoly <= 400 &&
               pointCount(table) <= 4000) {
        // The plain scan goes over every way of cutting every entry at each step: kept small.
        SortVariant plainWay = way;
        plainWay.plainOrdering = true;
        EntityTable plainTable;
        check(sortPlanned(f, settings, plainWay, plainTable) == bytes &&
                  ranks(plainTable) == ranks(table) && plainTable.turns == table.turns,
              "the turned plan differs from its plain scans");
    } else if (!plan.improve && table.anzpoly <= plainLimit) {
        RankFeed plainRanks;
        plainRanks.reset(static_cast<std::size_t>(table.anzpoly));
        orderPlannedPlain(table, settings.criterion, start, plan, plainRanks);
        EntityTable &plainTable = again;
        plainRanks.copyToTable(plainTable);
        check(ranks(plainTable) == ranks(table), "the plan differs from its plain scans");
    }
    if (plan.turning()) checkTurns(f, settings, table, m, bytes);
}

// The blocks sorted: refused only for a block that inserts itself; else the output is the
// input with its stretches, the parts' and the blocks' own, in their new places, each block's
// own entities staying in its block, and the figures finite where the drawing is.
void checkBlocks(Files &f, std::uint64_t h, SortSettings settings, SortVariant way,
                 std::string_view input)
{
    settings.plan.blocks = true;
    settings.plan.curves = (h >> 33) & 1;
    settings.plan.innerFirst = (h >> 34) & 1;
    settings.keepPoints = (h >> 35) & 1;
    way.keepLines = true;
    // The plan's check may have left its output as the input: the input again.
    check(writeAll(f.input, reinterpret_cast<const std::uint8_t *>(input.data()), input.size()),
          "cannot write the input");
    check(emptied(f.output), "cannot empty the output");
    EntityTable table;
    const SortResult result = sortDescriptorsWith(f.input, f.output, settings, way, table);
    if (result.error == SortError::BlockCycle) {
        check(!result.path.empty(), "a cycle without the block's name");
        return;
    }
    check(result.ok(), "the sort with blocks failed");
    std::vector<std::int32_t> byRank(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t nr = table.polys[i].nr;
        check(nr >= 0 && nr < table.anzpoly && byRank[static_cast<std::size_t>(nr)] < 0,
              "the ranks with blocks are no permutation");
        byRank[static_cast<std::size_t>(nr)] = i;
        check(table.polys[i].blockBody == table.polys[nr].blockBody,
              "a block's own entity left its block");
    }
    // The same lines, only in other places; and the same bytes as the pass that reads the
    // input pair by pair again.
    const std::string output = readAll(f.output);
    std::vector<std::string> in = modelLines(input), out = modelLines(output);
    std::sort(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    check(in == out, "the output with blocks holds other lines than the input");
    SortVariant pairwise = way;
    pairwise.pairwiseSecondPass = true;
    pairwise.writerThread = false;
    EntityTable again;
    check(emptied(f.output), "cannot empty the output");
    check(sortDescriptorsWith(f.input, f.output, settings, pairwise, again).ok(),
          "the pairwise sort with blocks failed");
    check(readAll(f.output) == output, "the two second passes with blocks differ");
    travelInFileOrder(table, settings.start);
    travelInRankOrder(table, settings.start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Every stage on this thread: the fuzzer runs one input at a time, and a thread's
    // start and its hand-overs cost more than the sort of a small input.
    const OnThisThreadOnly serial;
    Files &f = files();
    check(writeAll(f.input, data, size), "cannot write the input");
    check(emptied(f.output), "cannot empty the output");

    const std::uint64_t h = hashOf(data, size);
    const SortCriterion criteria[3] = {SortCriterion::LastPart, SortCriterion::Origin,
                                       SortCriterion::LeftEdge};
    SortSettings settings;
    settings.criterion = criteria[h % 3];
    SortVariant way;
    // Both ways of writing the second pass must give the model's bytes.
    way.pairwiseSecondPass = (h >> 8) & 1;
    way.keepLines = (h >> 9) & 1;
    // The first pass in two halves, small slot batches, no points kept.
    way.tuning.splitFirstPassFrom = (h >> 10) & 1 ? 0 : SortTuning{}.splitFirstPassFrom;
    way.tuning.slotBatchBytes = (h >> 11) & 1 ? 1 + (h >> 12) % 512 : 0;
    settings.keepPoints = (h >> 21) & 1;
    way.writerThread = (h >> 28) & 1;
    // The cut curves left in place, gathered for the figures, change no byte of the output.
    settings.gatherCuts = (h >> 29) & 1;
    // SPLINE and ELLIPSE sorted too: their stretches move as the five kinds' do.
    settings.plan.curves = (h >> 30) & 1;
    EntityTable table;
    SortResult result = sortDescriptorsWith(f.input, f.output, settings, way, table);
    check(result.ok(), "the sort run failed");
    if (settings.gatherCuts) {
        check(table.job.gathered, "the cut curves were not gathered");
        std::int32_t before = 0;
        for (const FixedCut &c : table.job.fixed) {
            check(c.before >= before && c.before <= table.anzpoly, "a fixed curve out of place");
            check(finiteEnds(c.ends), "a fixed curve with ends beyond the numbers");
            before = c.before;
        }
        check(table.job.fixed.size() <= CutCurveScan::mostPlaced + 1, "too many fixed curves");
        travelInFileOrder(table, settings.start);
    }

    const Model m =
        model(modelLines({reinterpret_cast<const char *>(data), size}), settings.plan.curves);
    check(table.anzpoly == static_cast<std::int32_t>(m.stretches.size()),
          "wrong number of entities");

    // Each entry holds its stretch, and the ranks are a permutation.
    std::vector<std::int32_t> byRank(m.stretches.size(), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        if (way.keepLines)
            check(table.code(i) == m.stretches[static_cast<std::size_t>(i)],
                  "an entry's lines differ");
        std::int32_t nr = table.polys[i].nr;
        check(nr >= 0 && nr < table.anzpoly, "a rank out of range");
        check(byRank[static_cast<std::size_t>(nr)] < 0, "a rank given twice");
        byRank[static_cast<std::size_t>(nr)] = i;
    }

    std::string expected = m.pieces[0];
    for (std::size_t k = 0; k < m.stretches.size(); ++k)
        expected += m.stretches[static_cast<std::size_t>(byRank[k])] + m.pieces[k + 1];
    check(readAll(f.output) == expected, "the output differs from the model");

    // The fast ordering gives exactly the plain scan's ranks, ties included.
    if (table.anzpoly <= plainLimit) {
        const std::vector<std::int32_t> fromRun = ranks(table);
        orderTablePlain(table, settings.criterion, settings.start);
        check(ranks(table) == fromRun, "the run's ranks differ from orderPlain's");
        const StartPoint start = startFor(h >> 4, table);
        for (SortCriterion c : criteria) {
            orderTable(table, c, start);
            std::vector<std::int32_t> fast = ranks(table);
            orderTablePlain(table, c, start);
            check(ranks(table) == fast, "orderEntities and orderPlain rank differently");
        }
    }
    // A plan takes two or three more sorts: checked for one input in four, by its hash,
    // so that the plain run's checks keep most of the fuzzer's speed.
    if ((h >> 27) % 4 == 0) checkPlan(f, h, settings, way, m);
    if ((h >> 31) % 4 == 0)
        checkBlocks(f, h, settings, way, {reinterpret_cast<const char *>(data), size});
    return 0;
}
