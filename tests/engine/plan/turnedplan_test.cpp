#include "entitytable.h"
#include "helperthread.h"
#include "sortrun.h"
#include "sortvariants.h"
#include "testutil.h"
#include "travel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const StartPoint start{5, -3, 0};

std::string num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The ENTITIES section of a drawing, entity by entity.
struct Drawing {
    std::vector<std::string> lines{"0", "SECTION", "2", "ENTITIES"};
    int handle = 0x100;

    void head(const char *kind)
    {
        char h[16];
        std::snprintf(h, sizeof h, "%X", handle++);
        lines.insert(lines.end(), {"0", kind, "5", h, "8", "0"});
    }
    void line(double x0, double y0, double x1, double y1)
    {
        head("LINE");
        lines.insert(lines.end(), {"10", num(x0), "20", num(y0), "30", "0", "11", num(x1), "21",
                                   num(y1), "31", "0"});
    }
    void lw(const std::vector<std::pair<double, double>> &pts, bool closed, double bulge = 0)
    {
        head("LWPOLYLINE");
        lines.insert(lines.end(), {"90", std::to_string(pts.size()), "70", closed ? "1" : "0"});
        for (auto [x, y] : pts) {
            lines.insert(lines.end(), {"10", num(x), "20", num(y)});
            if (bulge != 0) lines.insert(lines.end(), {"42", num(bulge)});
        }
    }
    void polyline(const std::vector<std::pair<double, double>> &pts, int flags)
    {
        head("POLYLINE");
        lines.insert(lines.end(), {"66", "1", "70", std::to_string(flags)});
        for (auto [x, y] : pts) {
            head("VERTEX");
            lines.insert(lines.end(), {"10", num(x), "20", num(y), "30", "0", "70", "0"});
        }
        head("SEQEND");
    }
    // A POLYLINE whose VERTEX blocks hold the groups given after their heads.
    void polyline(const std::vector<std::vector<std::string>> &vertices, int flags)
    {
        head("POLYLINE");
        lines.insert(lines.end(), {"66", "1", "70", std::to_string(flags)});
        for (const std::vector<std::string> &v : vertices) {
            head("VERTEX");
            lines.insert(lines.end(), v.begin(), v.end());
        }
        head("SEQEND");
    }
    void circle(double x, double y, double r)
    {
        head("CIRCLE");
        lines.insert(lines.end(), {"10", num(x), "20", num(y), "40", num(r)});
    }
    void arc(double x, double y, double r, double a0, double a1)
    {
        head("ARC");
        lines.insert(lines.end(),
                     {"10", num(x), "20", num(y), "40", num(r), "50", num(a0), "51", num(a1)});
    }
    std::string text()
    {
        std::vector<std::string> all = lines;
        all.insert(all.end(), {"0", "ENDSEC", "0", "EOF"});
        return crlf(all);
    }
};

// Every kind, open and closed, with holes in plates, pieces in random directions.
std::string mixedSheet(int parts, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(0, 1000), y(0, 600), d(-20, 20);
    Drawing w;
    for (int i = 0; i < parts; ++i) {
        const double cx = x(rng), cy = y(rng);
        switch (i % 7) {
        case 0:
        case 1:
            w.line(cx, cy, cx + d(rng), cy + d(rng));
            break;
        case 2:
            w.lw({{cx, cy}, {cx + d(rng), cy + d(rng)}, {cx + d(rng), cy + d(rng)}}, false, 0.3);
            break;
        case 3:
            w.lw({{cx, cy}, {cx + 40, cy}, {cx + 40, cy + 30}, {cx, cy + 30}}, true);
            w.line(cx + 5, cy + 5, cx + 20, cy + 8); // inside the plate
            break;
        case 4:
            w.polyline({{cx, cy}, {cx + d(rng), cy + d(rng)}, {cx + 3, cy + 9}}, i % 2 ? 0 : 1);
            break;
        case 5:
            w.arc(cx, cy, 7, 10, 250);
            break;
        default:
            w.circle(cx, cy, 4);
            break;
        }
    }
    return w.text();
}

// The travel of a written drawing in its own order, read back as the next sort reads it.
long double travelAsWritten(const std::string &output)
{
    PlanSorted back;
    PlanOptions capture;
    capture.innerFirst = true; // a closed LWPOLYLINE exits where it enters, as when planned
    sortWith(back, output, SortCriterion::LastPart, capture);
    return travelInFileOrder(back.table, start);
}

struct Variant {
    const char *name;
    PlanOptions plan;
};

std::vector<Variant> variants()
{
    PlanOptions reverse, bestStart, both, layered, joined;
    reverse.reverse = true;
    joined.join = joined.reverse = joined.bestStart = true;
    bestStart.bestStart = true;
    bestStart.innerFirst = true;
    both.reverse = both.bestStart = both.innerFirst = true;
    layered = both;
    layered.byLayer = true;
    return {{"reverse", reverse},
            {"best-start inner-first", bestStart},
            {"both inner-first", both},
            {"both by layer", layered},
            {"joined, reversed, best start", joined}};
}

} // namespace

// A LINE whose far end lies nearer is cut from there: written with its ends swapped.
TEST(TurnedPlan, LineCutFromItsNearerEnd)
{
    Drawing d;
    d.line(40, -3, 9, -3);
    PlanOptions plan;
    plan.reverse = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    ASSERT_EQ(run.table.turns.size(), 1u);
    EXPECT_EQ(run.table.turns[0], turnReversed);
    EXPECT_NE(run.output.find("10\r\n9\r\n20\r\n-3\r\n30\r\n0\r\n11\r\n40\r\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(travelInRankOrder(run.table, start), 4.0L);
    EXPECT_EQ(travelInFileOrder(run.table, start), 35.0L);
}

// Which entries turn: open ones reverse, closed ones rotate; arcs, circles and meshes never.
TEST(TurnedPlan, OnlyOpenEntitiesReverseAndOnlyClosedOnesRotate)
{
    Drawing d;
    d.arc(20, 0, 5, 0, 90);                          // ends at (20, 5)
    d.lw({{100, 0}, {60, 0}, {21, 5}}, false);       // open, far end next
    d.polyline({{200, 0}, {150, 0}, {101, 1}}, 16);  // a mesh's flag: stays
    d.lw({{300, 0}, {250, 9}, {201, 1}, {260, -9}}, true); // closed: starts at (201, 1)
    PlanOptions plan;
    plan.reverse = plan.bestStart = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    ASSERT_EQ(run.table.turns.size(), 4u);
    EXPECT_EQ(run.table.turns[0], turnAsWritten);
    EXPECT_EQ(run.table.turns[1], turnReversed);
    EXPECT_EQ(run.table.turns[2], turnAsWritten);
    EXPECT_EQ(run.table.turns[3], 2);
    EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output));
}

// The tree's chain and the plain scan give the same ranks, turns and bytes, under every
// criterion; the output read back travels what the table says.
TEST(TurnedPlan, TreeAndScanAgreeAndTheTravelIsTheOutputs)
{
    const SortCriterion criteria[] = {SortCriterion::LastPart, SortCriterion::Origin,
                                      SortCriterion::LeftEdge};
    for (unsigned seed : {1u, 2u})
        for (const Variant &v : variants())
            for (SortCriterion c : criteria) {
                const std::string what = std::string(v.name) + ", criterion " +
                                         std::to_string(static_cast<int>(c)) + ", seed " +
                                         std::to_string(seed);
                const std::string input = mixedSheet(300, seed);
                PlanSorted fast, plain;
                sortWith(fast, input, c, v.plan);
                sortWith(plain, input, c, v.plan, true);
                EXPECT_EQ(fast.ranks, plain.ranks) << what;
                EXPECT_EQ(fast.table.turns, plain.table.turns) << what;
                EXPECT_EQ(fast.output, plain.output) << what;
                EXPECT_EQ(travelInRankOrder(fast.table, start), travelAsWritten(fast.output))
                    << what;
            }
}

// A closed outline of more vertices than a row carries its place for: the tree's chain finds
// its rows and its start from the rows themselves, as the scan does.
TEST(TurnedPlan, OutlineOfManyVerticesStartsWhereTheScanStartsIt)
{
    Drawing d;
    std::vector<std::pair<double, double>> ring;
    constexpr int vertices = 70000;
    for (int k = 0; k < vertices; ++k) {
        const double a = 2 * 3.14159265358979 * k / vertices;
        ring.push_back({500 + 400 * std::cos(a), 400 * std::sin(a)});
    }
    d.line(0, 0, 90, 1);
    d.lw(ring, true);
    d.line(905, 10, 940, 30);
    PlanOptions plan;
    plan.reverse = plan.bestStart = true;
    PlanSorted fast, plain;
    sortWith(fast, d.text(), SortCriterion::LastPart, plan);
    sortWith(plain, d.text(), SortCriterion::LastPart, plan, true);
    EXPECT_EQ(fast.ranks, plain.ranks);
    EXPECT_EQ(fast.table.turns, plain.table.turns);
    EXPECT_EQ(fast.output, plain.output);
    ASSERT_EQ(fast.table.turns.size(), 3u);
    EXPECT_GT(fast.table.turns[1], 0); // started near the first LINE's far end, not at vertex 0
}

// A sheet large enough that the joins, the chain's rows, the joined table and the turn search
// are set up in parts on every core: the same bytes as with every stage on this thread.
TEST(JoinedPlan, TheSameOnOneCoreAsOnAll)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> flip(0, 1);
    Drawing d;
    for (int i = 0; i < 17000; ++i) {
        // A square of four LINEs, each drawn either way; a circle in every eighth.
        const double x = (i % 130) * 12.0, y = (i / 130) * 12.0;
        const double c[5][2] = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}};
        for (int k = 0; k < 4; ++k) {
            const int a = flip(rng) ? k : k + 1, b = a == k ? k + 1 : k;
            d.line(c[a][0], c[a][1], c[b][0], c[b][1]);
        }
        if (i % 8 == 0) d.circle(x + 5, y + 5, 2);
    }
    const std::string input = d.text();
    PlanOptions joined, planned;
    joined.join = joined.reverse = joined.bestStart = true;
    planned.join = planned.reverse = planned.bestStart = planned.innerFirst = planned.improve =
        planned.neverWorse = true;
    for (const PlanOptions *plan : {&joined, &planned}) {
        PlanSorted all, alone;
        sortWith(all, input, SortCriterion::LastPart, *plan);
        {
            const OnThisThreadOnly onThisThread;
            sortWith(alone, input, SortCriterion::LastPart, *plan);
        }
        EXPECT_EQ(all.output, alone.output) << (plan == &joined ? "joined" : "planned");
        EXPECT_NE(all.output, input);
    }
}

// Turning pieces round shortens the chain, and the search turns them further; holes stay
// before their plates.
TEST(TurnedPlan, ImproveTurnsPiecesRoundAndKeepsHolesFirst)
{
    const std::string input = mixedSheet(2000, 3);
    PlanOptions improve;
    improve.improve = improve.innerFirst = true;
    PlanOptions greedyTurned = improve;
    greedyTurned.improve = false;
    greedyTurned.reverse = true;
    PlanOptions improvedTurned = improve;
    improvedTurned.reverse = true;
    PlanSorted plainImproved, greedy, improved, again;
    sortWith(plainImproved, input, SortCriterion::LastPart, improve);
    sortWith(greedy, input, SortCriterion::LastPart, greedyTurned);
    sortWith(improved, input, SortCriterion::LastPart, improvedTurned);
    sortWith(again, input, SortCriterion::LastPart, improvedTurned);
    EXPECT_EQ(improved.output, again.output);
    const long double turned = travelInRankOrder(improved.table, start);
    EXPECT_LT(turned, travelInRankOrder(greedy.table, start));
    EXPECT_LT(turned, travelInRankOrder(plainImproved.table, start));
    EXPECT_EQ(turned, travelAsWritten(improved.output));
    // Each plate's inner LINE follows it in the file: entry k + 1 lies inside entry k.
    int holes = 0;
    for (int i = 0; i + 1 < improved.table.anzpoly; ++i) {
        const tpoly &p = improved.table.polys[i];
        if (p.kind != EntityKind::LwPolyline || !p.isclosed) continue;
        ++holes;
        EXPECT_LT(improved.ranks[static_cast<std::size_t>(i + 1)],
                  improved.ranks[static_cast<std::size_t>(i)]);
    }
    EXPECT_GT(holes, 100);
}

// Where the file's own order travels least, it is kept as written, nothing turned.
TEST(TurnedPlan, NeverWorseKeepsTheFileAsWritten)
{
    Drawing d;
    d.line(5, -3, 10, -3);
    d.line(10, -3, 10, 4);
    d.line(10, 4, 10.5, -3); // the chain would take the next one reversed first
    d.line(10.4, -2.9, 20, -3);
    const std::string input = d.text();
    PlanOptions plan;
    plan.reverse = plan.neverWorse = plan.improve = true;
    PlanSorted run;
    sortWith(run, input, SortCriterion::LastPart, plan);
    EXPECT_EQ(run.output, input);
}

namespace {

// Whether the LINEs and ARCs of the ranks from..to run on one after another: each begins
// where the one before ends.
bool runsOn(const EntityTable &t, const std::vector<int> &ranks, int from, int to)
{
    std::vector<int> byRank(ranks.size());
    for (std::size_t i = 0; i < ranks.size(); ++i)
        byRank[static_cast<std::size_t>(ranks[i])] = static_cast<int>(i);
    for (int k = from + 1; k <= to; ++k) {
        const tpoly &a = t.polys[byRank[static_cast<std::size_t>(k - 1)]];
        const tpoly &b = t.polys[byRank[static_cast<std::size_t>(k)]];
        if (std::hypot(a.rausx - b.reinx, a.rausy - b.reiny) > 1e-9) return false;
    }
    return true;
}

} // namespace

// A plate drawn as four LINEs in all directions, with a hole: the hole first, then the
// plate's four pieces as one run, each LINE written the way the run goes.
TEST(JoinedPlan, ExplodedPlateIsAnOutlineCutAfterItsHole)
{
    Drawing d;
    d.line(0, 0, 50, 0);
    d.line(50, 30, 50, 0); // against the others
    d.circle(25, 15, 5);
    d.line(50, 30, 0, 30);
    d.line(0, 0, 0, 30);   // against the others
    d.line(200, 0, 210, 0); // loose: stays as written without --reverse
    PlanOptions plan;
    plan.join = plan.innerFirst = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    EXPECT_LT(run.ranks[2], run.ranks[0]);
    const int first = std::min({run.ranks[0], run.ranks[1], run.ranks[3], run.ranks[4]});
    const int last = std::max({run.ranks[0], run.ranks[1], run.ranks[3], run.ranks[4]});
    EXPECT_EQ(last - first, 3);
    EXPECT_TRUE(runsOn(run.table, run.ranks, first, last));
    EXPECT_EQ(run.table.turns[1], turnReversed);
    EXPECT_EQ(run.table.turns[4], turnReversed);
    EXPECT_EQ(run.table.turns[5], turnAsWritten);
    EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output));
}

// Where three ends meet the path breaks; an ARC runs as written even against its path, and
// the path runs the way most of its ARCs do.
TEST(JoinedPlan, PathsBreakAtThreeEndsAndArcsKeepTheirDirection)
{
    Drawing d;
    d.line(0, 0, 10, 0);
    d.line(10, 0, 20, 0);
    d.line(10, 0, 10, 10); // a third end at (10, 0)
    d.arc(30, 0, 10, 180, 270); // (20, 0) to (30, -10), counter-clockwise
    d.arc(40, -10, 10, 90, 180); // (40, 0) to (30, -10): against the first
    d.arc(50, 0, 10, 180, 360);  // (40, 0) to (60, 0)
    PlanOptions plan;
    plan.join = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    for (int i : {3, 4, 5})
        EXPECT_EQ(run.table.turns[static_cast<std::size_t>(i)], turnAsWritten) << i;
    // The LINE from (10, 0) to (20, 0) joins the arcs' path, which runs as two of its three
    // ARCs do: from (20, 0) on, so the LINE keeps its direction and comes just before.
    EXPECT_EQ(run.ranks[3], run.ranks[1] + 1);
    EXPECT_EQ(run.ranks[4], run.ranks[3] + 1);
    EXPECT_EQ(run.ranks[5], run.ranks[4] + 1);
    EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output));
}

// The corpus's bottom panel closes into one outline of 72 pieces: cut as one run from its best
// joint, it travels less than a hundredth of the plain sort.
TEST(JoinedPlan, CorpusPanelIsOneRun)
{
    const std::string path = std::string(STRIVANE_CORPUS_DIR) + "/voron-2/Bottom_Panel_-_250^3.DXF";
    if (!std::ifstream(path)) GTEST_SKIP() << "no corpus";
    const std::string input = readFile(path);
    PlanOptions plain, joined;
    joined.join = joined.bestStart = true;
    PlanSorted before, after;
    sortWith(before, input, SortCriterion::LastPart, plain);
    sortWith(after, input, SortCriterion::LastPart, joined);
    ASSERT_EQ(after.table.anzpoly, 72);
    // Along the run the machine jumps only into and out of an ARC that runs against it.
    std::vector<int> byRank(72);
    for (int i = 0; i < 72; ++i)
        byRank[static_cast<std::size_t>(after.ranks[static_cast<std::size_t>(i)])] = i;
    for (int k = 1; k < 72; ++k) {
        const tpoly &a = after.table.polys[byRank[static_cast<std::size_t>(k - 1)]];
        const tpoly &b = after.table.polys[byRank[static_cast<std::size_t>(k)]];
        if (a.kind != EntityKind::Arc && b.kind != EntityKind::Arc) {
            EXPECT_LT(std::hypot(a.rausx - b.reinx, a.rausy - b.reiny), 0.01) << k;
        }
    }
    const long double travel = travelInRankOrder(after.table, start);
    EXPECT_LT(travel * 10, travelInRankOrder(before.table, start));
    EXPECT_EQ(travel, travelAsWritten(after.output));
}

// A hole exploded into two ARCs inside a plate exploded into LINEs: the hole's outline is
// inside the plate's and cut first. Two outlines that cross are neither inside the other.
TEST(JoinedPlan, OutlinesInsideOutlinesAndCrossingOnes)
{
    Drawing d;
    d.line(0, 0, 50, 0);
    d.line(50, 0, 50, 30);
    d.line(50, 30, 0, 30);
    d.line(0, 30, 0, 0);
    d.arc(25, 15, 5, 0, 180);
    d.arc(25, 15, 5, 180, 360);
    // Two squares that overlap, far off.
    d.line(100, 0, 120, 0);
    d.line(120, 0, 120, 20);
    d.line(120, 20, 100, 20);
    d.line(100, 20, 100, 0);
    d.line(110, 10, 130, 10);
    d.line(130, 10, 130, 30);
    d.line(130, 30, 110, 30);
    d.line(110, 30, 110, 10);
    PlanOptions plan;
    plan.join = plan.innerFirst = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    for (int hole : {4, 5})
        for (int side : {0, 1, 2, 3})
            EXPECT_LT(run.ranks[static_cast<std::size_t>(hole)],
                      run.ranks[static_cast<std::size_t>(side)]);
    // Crossing squares: each still one run of four.
    EXPECT_EQ(std::max({run.ranks[6], run.ranks[7], run.ranks[8], run.ranks[9]}) -
                  std::min({run.ranks[6], run.ranks[7], run.ranks[8], run.ranks[9]}),
              3);
    EXPECT_EQ(std::max({run.ranks[10], run.ranks[11], run.ranks[12], run.ranks[13]}) -
                  std::min({run.ranks[10], run.ranks[11], run.ranks[12], run.ranks[13]}),
              3);
}

// Vertex data the rewriting could not keep to is never turned: an LWPOLYLINE with an 11 group
// (a point to the capture, no vertex to the rewriting), one with a vertex whose x does not
// read, a LINE with a group twice, and a POLYLINE with a VERTEX whose y comes before its x
// (the capture gives it to the vertex before).
TEST(TurnedPlan, OddVertexDataKeepsItsDirectionAndStart)
{
    Drawing d;
    d.lw({{100, 0}, {60, 0}, {21, 5}, {40, 9}}, true);
    d.lines.insert(d.lines.end(), {"11", "7", "21", "7"});
    d.lw({{300, 0}, {250, 9}, {201, 1}, {260, -9}}, true);
    d.lines[d.lines.size() - 3] = "x"; // the last vertex's x
    d.line(40, -3, 9, -3);
    d.lines.insert(d.lines.end(), {"21", "-3"});
    d.polyline({{"10", "100", "20", "0"}, {"20", "9", "10", "60"}, {"10", "6", "20", "-3"}}, 0);
    PlanOptions plan;
    plan.reverse = plan.bestStart = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    ASSERT_EQ(run.table.turns.size(), 4u);
    for (std::int32_t t : run.table.turns)
        EXPECT_EQ(t, turnAsWritten);
    EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output));
}

// An outline whose last piece is an ARC cut against the path leaves from that ARC's own end,
// not from the joint it started at: the chain goes on from there.
TEST(JoinedPlan, OutlineEndingInABackwardArcLeavesFromTheArcsEnd)
{
    Drawing d;
    d.arc(0, 0, 10, 0, 180);      // (10, 0) to (-10, 0): the path's way
    d.line(-10, 0, -10, -10);
    d.line(-10, -10, 10, -10);
    d.arc(10, -5, 5, 90, 270);    // (10, 0) to (10, -10): against the path, cut last
    d.line(11, 1, 12, 2);         // near the outline's start
    d.line(11, -11, 12, -12);     // near where the machine leaves it
    PlanOptions plan;
    plan.join = true;
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, plan);
    EXPECT_EQ(run.ranks[0], 0);
    EXPECT_EQ(run.ranks[3], 3);
    EXPECT_EQ(run.ranks[5], 4);
    EXPECT_EQ(run.ranks[4], 5);
    EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output));
}

// An outline entered at a joint other than its first leaves where the piece before that joint
// ends: a backward ARC's own end, or a piece's end off the joint within the tolerance. The
// greedy chain goes on to the loose LINE there (entry 5), not to the one at the joint (entry
// 4); the search weighs the same exits.
TEST(JoinedPlan, OutlineEnteredAtAJointLeavesWhereThePieceBeforeItEnds)
{
    const auto backwardArc = [](Drawing &d) {
        d.line(20, 20, 0, 20);      // first in the file: the path's way
        d.arc(0, 10, 10, 270, 90);  // (0, 0) to (0, 20): against the path
        d.line(0, 0, 20, 0);        // entered here, at (0, 0)...
        d.arc(20, 10, 10, 270, 90); // ...left at the backward ARC's end, (0, 20)
        d.line(-1, -1, -5, -5);
        d.line(-1, 21, -5, 25);
    };
    const auto withinTolerance = [](Drawing &d) {
        d.line(20, 0, 20, 20);
        d.line(20, 20, 0, 20);
        d.line(0, 20, 0, 0.4); // ends 0.4 off the joint at (0, 0)...
        d.line(0, 0, 20, 0);   // ...entered here: left at (0, 0.4)
        d.line(-1, -0.8, -6, -0.8);
        d.line(-1, 1.2, -6, 1.2);
    };
    struct Case {
        const char *name;
        std::function<void(Drawing &)> drawing;
        double tolerance;
        bool improve;
        int rank4, rank5;
    };
    const Case cases[] = {
        {"backward arc", backwardArc, 0.01, false, 5, 4},
        // Entry 4 first, then the outline from its nearer joint, then entry 5 at its exit.
        {"backward arc, improved", backwardArc, 0.01, true, 0, 5},
        {"within the tolerance", withinTolerance, 0.5, false, 5, 4},
        {"within the tolerance, improved", withinTolerance, 0.5, true, 5, 4},
    };
    for (const Case &c : cases) {
        Drawing d;
        c.drawing(d);
        PlanOptions plan;
        plan.join = plan.bestStart = true;
        plan.joinTolerance = c.tolerance;
        plan.improve = c.improve;
        PlanSorted run;
        sortWith(run, d.text(), SortCriterion::LastPart, plan);
        EXPECT_EQ(run.ranks[4], c.rank4) << c.name;
        EXPECT_EQ(run.ranks[5], c.rank5) << c.name;
        EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output)) << c.name;
    }
}

// A curve-fit tangent (50, or vertex flag bit 2 for an angle of 0 left out) holds only in the
// direction it was written, and a spline-fit POLYLINE's frame follows its curve vertices:
// neither is reversed, a spline-fit one not rotated either. A closed one with tangents
// starts elsewhere, its direction kept.
TEST(TurnedPlan, CurveFitTangentsAndSplineFitFramesKeepTheirDirection)
{
    // Its far end, or its third vertex when closed, lies next to the start point.
    const std::vector<std::vector<std::string>> open{
        {"10", "100", "20", "0", "70", "0"},
        {"10", "60", "20", "0", "70", "0"},
        {"10", "6", "20", "-3", "70", "0"}};
    const std::vector<std::vector<std::string>> closed{
        {"10", "100", "20", "0", "70", "0"},
        {"10", "60", "20", "9", "70", "0"},
        {"10", "6", "20", "-3", "70", "0"},
        {"10", "60", "20", "-9", "70", "0"}};
    auto with = [](std::vector<std::vector<std::string>> vs, std::size_t k,
                   std::vector<std::string> groups) {
        vs[k] = std::move(groups);
        return vs;
    };
    struct Case {
        const char *name;
        std::vector<std::vector<std::string>> vertices;
        int flags;
        std::int32_t turn;
    };
    const Case cases[] = {
        {"open, a tangent", with(open, 1, {"10", "60", "20", "0", "70", "2", "50", "30"}), 2,
         turnAsWritten},
        {"open, a tangent of 0 left out", with(open, 0, {"10", "100", "20", "0", "70", "2"}), 2,
         turnAsWritten},
        {"open, a tangent without its flag", with(open, 2, {"10", "6", "20", "-3", "50", "0"}), 0,
         turnAsWritten},
        {"open curve-fit, no tangent", with(open, 1, {"10", "60", "20", "0", "70", "1", "42", "0.2"}),
         2, turnReversed},
        {"closed, a tangent", with(closed, 1, {"10", "60", "20", "9", "70", "2", "50", "90"}), 3, 2},
        {"open spline-fit", with(open, 2, {"10", "6", "20", "-3", "70", "16"}), 4, turnAsWritten},
        {"closed spline-fit", with(closed, 3, {"10", "60", "20", "-9", "70", "16"}), 5,
         turnAsWritten},
    };
    for (const Case &c : cases) {
        Drawing d;
        d.polyline(c.vertices, c.flags);
        PlanOptions plan;
        plan.reverse = plan.bestStart = true;
        PlanSorted run;
        sortWith(run, d.text(), SortCriterion::LastPart, plan);
        ASSERT_EQ(run.table.turns.size(), 1u) << c.name;
        EXPECT_EQ(run.table.turns[0], c.turn) << c.name;
        EXPECT_EQ(travelInRankOrder(run.table, start), travelAsWritten(run.output)) << c.name;
    }
}
