#include "containment.h"
#include "entitytable.h"
#include "localsearch.h"
#include "sortvariants.h"
#include "sortrun.h"
#include "testutil.h"
#include "travel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const SortCriterion allCriteria[] = {SortCriterion::LastPart, SortCriterion::Origin,
                                     SortCriterion::LeftEdge};

// A drawing written entity by entity, as a CAD program writes one.
class Drawing {
public:
    void layerTable(const std::vector<std::string> &names)
    {
        add({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "70", "1"});
        for (const std::string &n : names)
            add({"0", "LAYER", "2", n, "70", "0", "62", "7"});
        add({"0", "ENDTAB", "0", "ENDSEC"});
    }
    void circle(double x, double y, double r, const std::string &layer = "0")
    {
        entity("CIRCLE", layer);
        add({"10", num(x), "20", num(y), "30", "0", "40", num(r)});
    }
    void line(double x0, double y0, double x1, double y1, const std::string &layer = "0")
    {
        entity("LINE", layer);
        add({"10", num(x0), "20", num(y0), "30", "0", "11", num(x1), "21", num(y1), "31", "0"});
    }
    // A closed LWPOLYLINE, which the inner-first rule takes as a contour.
    void outline(const std::vector<std::pair<double, double>> &pts, const std::string &layer = "0")
    {
        entity("LWPOLYLINE", layer);
        add({"90", std::to_string(pts.size()), "70", "1"});
        for (auto [x, y] : pts)
            add({"10", num(x), "20", num(y)});
    }
    void rectangle(double x0, double y0, double x1, double y1, const std::string &layer = "0")
    {
        outline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, layer);
    }
    // A closed cubic SPLINE through a loop of control points about (x, y): an outline of
    // radius about r, its last control point its first.
    void splineOutline(double x, double y, double r)
    {
        entity("SPLINE", "0");
        add({"70", "11", "71", "3", "72", "11", "73", "7"});
        for (const char *k : {"0", "0", "0", "0", "1", "2", "3", "4", "4", "4", "4"})
            add({"40", k});
        const double pts[7][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, -0.5}, {1, 0}};
        for (const auto &p : pts)
            add({"10", num(x + r * p[0]), "20", num(y + r * p[1]), "30", "0"});
    }
    // A whole ELLIPSE about (x, y) with half axes a and b.
    void ellipse(double x, double y, double a, double b)
    {
        entity("ELLIPSE", "0");
        add({"10", num(x), "20", num(y), "30", "0", "11", num(a), "21", "0", "31", "0", "40",
             num(b / a), "41", "0", "42", "6.283185307179586"});
    }
    // An entity without group 8, on layer "0".
    void bareLine(double x0, double y0, double x1, double y1)
    {
        entities();
        add({"0", "LINE", "10", num(x0), "20", num(y0), "11", num(x1), "21", num(y1)});
    }
    std::string text()
    {
        if (open_) add({"0", "ENDSEC"});
        open_ = false;
        std::vector<std::string> all = lines_;
        all.insert(all.end(), {"0", "EOF"});
        return crlf(all);
    }

private:
    static std::string num(double v)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.10g", v);
        return buf;
    }
    void add(std::initializer_list<std::string> l) { lines_.insert(lines_.end(), l); }
    void entities()
    {
        if (!open_) add({"0", "SECTION", "2", "ENTITIES"});
        open_ = true;
    }
    void entity(const char *kind, const std::string &layer)
    {
        entities();
        add({"0", kind, "8", layer});
    }
    std::vector<std::string> lines_;
    bool open_ = false;
};

// The outline test of the check, written apart from the engine's: strictly inside by
// the even-odd rule, nothing on a side.
bool insideOutline(const Tmypoi &q, const PointList &poly)
{
    const int n = poly.size();
    if (n < 3) return false;
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        const Tmypoi &a = poly[i], &b = poly[(i + 1) % n];
        const long double cross = (static_cast<long double>(b.x) - a.x) * (q.y - a.y) -
                                  (static_cast<long double>(b.y) - a.y) * (q.x - a.x);
        if (cross == 0 && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x) &&
            q.y >= std::min(a.y, b.y) && q.y <= std::max(a.y, b.y))
            return false;
        if ((a.y > q.y) != (b.y > q.y)) {
            const long double x = a.x + (static_cast<long double>(q.y) - a.y) *
                                            (static_cast<long double>(b.x) - a.x) /
                                            (static_cast<long double>(b.y) - a.y);
            if (q.x < x) ++crossings;
        }
    }
    return crossings % 2 == 1;
}

bool closedContour(const tpoly &p)
{
    return p.kind == EntityKind::Circle ||
           (p.isclosed && (p.kind == EntityKind::Polyline || p.kind == EntityKind::LwPolyline));
}

bool finitePoints(const PointList &pts)
{
    for (const Tmypoi &p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

// Every pair by brute force: an entity inside a contour must come before it.
// Returns how many pairs were found.
int expectInnerFirst(const EntityTable &t, const std::string &what)
{
    int pairs = 0;
    for (int b = 0; b < t.anzpoly; ++b) {
        if (!closedContour(t.polys[b])) continue;
        const PointList outline = t.ps(b);
        if (outline.size() < 3 || !finitePoints(outline)) continue;
        for (int a = 0; a < t.anzpoly; ++a) {
            if (a == b) continue;
            const PointList pts = t.ps(a);
            if (pts.empty() || !finitePoints(pts)) continue;
            bool inside = true;
            for (const Tmypoi &q : pts)
                inside = inside && insideOutline(q, outline);
            if (!inside) continue;
            ++pairs;
            EXPECT_LT(t.polys[a].nr, t.polys[b].nr)
                << what << ": entry " << a << " lies inside contour " << b;
        }
    }
    return pairs;
}

bool isPermutation(std::vector<int> ranks)
{
    std::sort(ranks.begin(), ranks.end());
    for (std::size_t k = 0; k < ranks.size(); ++k)
        if (ranks[k] != static_cast<int>(k)) return false;
    return true;
}

struct Scene {
    const char *name;
    void (*build)(Drawing &);
    int pairs; // containment pairs the scene holds
};

const Scene scenes[] = {
    {"nested plates",
     [](Drawing &d) {
         d.rectangle(0, 0, 200, 100); // frame first in the file, so the order must move it
         d.rectangle(10, 10, 90, 90);
         d.rectangle(110, 10, 190, 90);
         d.circle(30, 30, 5);
         d.circle(170, 70, 5);
         d.circle(50, 50, 4);
         d.circle(150, 50, 4);
     },
     4 + 2 + 4},
    {"rings three deep",
     [](Drawing &d) {
         d.circle(0, 0, 30);
         d.circle(0, 0, 20);
         d.circle(0, 0, 10);
         d.line(-1, 0, 1, 0);
     },
     3 + 2 + 1},
    {"crossing contours",
     [](Drawing &d) {
         d.rectangle(0, 0, 10, 10);
         d.rectangle(5, 5, 15, 15);
     },
     0},
    {"duplicate contours",
     [](Drawing &d) {
         d.circle(3, 3, 2);
         d.circle(3, 3, 2);
     },
     0},
    {"open entity inside, one partly outside",
     [](Drawing &d) {
         d.line(1, 1, 2, 2);
         d.line(5, 5, 50, 5); // runs out of the square
         d.rectangle(0, 0, 10, 10);
         d.line(8, 8, 9, 1);
     },
     2},
    {"touching the outline is not inside",
     [](Drawing &d) {
         d.line(0, 5, 5, 5); // starts on the left side
         d.rectangle(0, 0, 10, 10);
     },
     0},
};

} // namespace

TEST(InnerFirst, ScenesUnderEveryCriterion)
{
    PlanOptions plan;
    plan.innerFirst = true;
    for (const Scene &s : scenes) {
        Drawing d;
        s.build(d);
        const std::string input = d.text();
        for (SortCriterion c : allCriteria) {
            const std::string what =
                std::string(s.name) + ", criterion " + std::to_string(static_cast<int>(c));
            PlanSorted fast, plain;
            sortWith(fast, input, c, plan);
            sortWith(plain, input, c, plan, true);
            EXPECT_EQ(expectInnerFirst(fast.table, what), s.pairs) << what;
            // The tree and the heap choose as the plain scan over the free entries does.
            EXPECT_EQ(fast.ranks, plain.ranks) << what;
            EXPECT_EQ(fast.output, plain.output) << what;
        }
    }
}

// Many copies of one contour, whose boxes cover the whole extent of the contours: none is
// inside another, and what lies inside them all comes before every one.
TEST(InnerFirst, ManyEqualContours)
{
    Drawing d;
    for (int i = 0; i < 4000; ++i)
        d.circle(100, 100, 50);
    d.line(90, 100, 110, 100); // inside them all, last in the file
    const std::string input = d.text();
    PlanOptions plan;
    plan.innerFirst = true;
    for (SortCriterion c : allCriteria) {
        PlanSorted run;
        sortWith(run, input, c, plan);
        ASSERT_EQ(run.table.anzpoly, 4001);
        EXPECT_EQ(run.table.polys[4000].nr, 0) << static_cast<int>(c);
        EXPECT_TRUE(isPermutation(run.ranks));
    }
}

// An entity inside more contours than one chunk of the lists by place holds: its list
// gets room of its own, and the rings follow it from the innermost out.
TEST(InnerFirst, MoreContoursAroundOneEntityThanAListChunkHolds)
{
    constexpr int rings = 2100;
    Drawing d;
    for (int r = rings; r >= 1; --r)
        d.circle(0, 0, r); // the outermost first in the file
    d.line(-0.1, 0, 0.1, 0);
    const std::string input = d.text();
    PlanOptions plan;
    plan.innerFirst = true;
    PlanSorted fast, plain;
    sortWith(fast, input, SortCriterion::LastPart, plan);
    sortWith(plain, input, SortCriterion::LastPart, plan, true);
    ASSERT_EQ(fast.table.anzpoly, rings + 1);
    EXPECT_EQ(fast.table.polys[rings].nr, 0);
    bool outwards = true;
    for (int i = 0; i < rings; ++i)
        outwards = outwards && fast.table.polys[i].nr == rings - i; // radius 1 comes second
    EXPECT_TRUE(outwards);
    EXPECT_EQ(fast.ranks, plain.ranks);
}

TEST(InnerFirst, ClosedLwPolylineExitsAtItsFirstVertex)
{
    Drawing d;
    d.outline({{0, 0}, {10, 0}, {10, 10}});
    const std::string input = d.text();
    PlanSorted plain, planned;
    sortWith(plain, input, SortCriterion::LastPart, {});
    EXPECT_FALSE(plain.table.polys[0].isclosed);
    EXPECT_EQ(plain.table.polys[0].rausx, 10);
    PlanOptions inner;
    inner.innerFirst = true;
    sortWith(planned, input, SortCriterion::LastPart, inner);
    EXPECT_TRUE(planned.table.polys[0].isclosed);
    EXPECT_EQ(planned.table.polys[0].rausx, 0);
    EXPECT_EQ(planned.table.polys[0].rausy, 0);
}

// Real drawings: the rule holds by brute force, and the fast plan matches the plain scan.
TEST(InnerFirst, CorpusDrawings)
{
    if (!fs::exists(STRIVANE_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    PlanOptions plan;
    plan.innerFirst = true;
    int drawings = 0, pairs = 0;
    for (const auto &e : fs::recursive_directory_iterator(STRIVANE_CORPUS_DIR)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (!e.is_regular_file() || ext != ".dxf") continue;
        const std::string input = readFile(e.path().string());
        for (SortCriterion c : allCriteria) {
            PlanSorted fast;
            sortWith(fast, input, c, plan);
            // The brute force and the plain scan are quadratic.
            if (fast.table.anzpoly > 1500) break;
            const std::string what =
                e.path().filename().string() + ", criterion " + std::to_string(static_cast<int>(c));
            pairs += expectInnerFirst(fast.table, what);
            PlanSorted plain;
            sortWith(plain, input, c, plan, true);
            ASSERT_EQ(fast.ranks, plain.ranks) << what;
            if (c == SortCriterion::LastPart) ++drawings;
        }
    }
    EXPECT_GT(drawings, 10);
    EXPECT_GT(pairs, 0) << "no drawing with an entity inside a contour";
}

namespace {

// Random parts on a sheet, with holes in some of the plates.
std::string randomSheet(int parts, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(0, 1000), y(0, 600), len(-20, 20), r(1, 15);
    Drawing d;
    for (int i = 0; i < parts; ++i) {
        const double cx = x(rng), cy = y(rng);
        switch (i % 4) {
        case 0:
            d.line(cx, cy, cx + len(rng), cy + len(rng));
            break;
        case 1:
            d.circle(cx, cy, r(rng));
            break;
        case 2:
            d.rectangle(cx, cy, cx + 30, cy + 20);
            d.circle(cx + 10, cy + 10, 3);
            break;
        default:
            d.line(cx, cy, cx + len(rng), cy);
            break;
        }
    }
    return d.text();
}

} // namespace

TEST(Improve, ShorterPermutationSameBytesTwiceRulesKept)
{
    struct Variant {
        const char *name;
        bool innerFirst, byLayer;
    } variants[] = {
        {"alone", false, false}, {"with inner-first", true, false}, {"by layer", false, true}};
    for (unsigned seed : {1u, 2u}) {
        const std::string input = randomSheet(1500, seed);
        for (const Variant &v : variants) {
            const std::string what = std::string(v.name) + ", seed " + std::to_string(seed);
            PlanOptions greedy;
            greedy.innerFirst = v.innerFirst;
            greedy.byLayer = v.byLayer;
            PlanOptions improved = greedy;
            improved.improve = true;
            PlanSorted before, after, again;
            sortWith(before, input, SortCriterion::LastPart, greedy);
            sortWith(after, input, SortCriterion::LastPart, improved);
            sortWith(again, input, SortCriterion::LastPart, improved);
            EXPECT_TRUE(isPermutation(after.ranks)) << what;
            EXPECT_EQ(after.output, again.output) << what;
            const StartPoint start{5, -3, 0};
            const long double greedyTravel = travelInRankOrder(before.table, start);
            const long double improvedTravel = travelInRankOrder(after.table, start);
            EXPECT_LT(improvedTravel, greedyTravel * 0.97L) << what;
            if (v.innerFirst) {
                EXPECT_GT(expectInnerFirst(after.table, what), 0) << what;
            }
        }
    }
}

// The candidates found by the table's numbering beside the greedy chain, then renumbered
// by the chain, are the ones found by the chain's numbering: the same improved chain.
TEST(Improve, CandidatesFoundBeforeTheChainGiveTheSameChain)
{
    for (bool innerFirst : {false, true}) {
        const std::string what = innerFirst ? "with inner-first" : "alone";
        PlanOptions greedy;
        greedy.innerFirst = innerFirst;
        PlanSorted run;
        sortWith(run, randomSheet(5000, 4), SortCriterion::LastPart, greedy);
        const EntityTable &table = run.table;
        const std::vector<std::int32_t> order = chainOrder(table);
        std::vector<std::int32_t> members(order.size());
        std::iota(members.begin(), members.end(), 0);
        const Containment inside = innerFirst ? findContainment(table, members) : Containment{};
        const double start[3] = {5, -3, 0};
        std::vector<std::int32_t> byChain = order, byTable = order;
        improveChain(table, byChain, start, &inside);
        TableNeighbours found = findTableNeighbours(table, start);
        improveChain(table, byTable, start, &inside, &found);
        EXPECT_NE(byChain, order) << what;
        EXPECT_EQ(byTable, byChain) << what;
    }
}

// Above the size from which the candidates come from a grid, with some exits so far
// away that their queries give up on it and ask a tree: still the same chain either way.
TEST(Improve, CandidatesFromTheGridBeforeTheChainGiveTheSameChain)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> x(0, 3000), y(0, 1500), len(-30, 30);
    Drawing d;
    for (int i = 0; i < 70000; ++i) {
        const double cx = x(rng), cy = y(rng);
        if (i % 500 == 0)
            d.line(cx, cy, 1e7 + cx, cy);
        else if (i % 3 == 0)
            d.circle(cx, cy, 5);
        else
            d.line(cx, cy, cx + len(rng), cy + len(rng));
    }
    PlanSorted run;
    sortWith(run, d.text(), SortCriterion::LastPart, PlanOptions{});
    const EntityTable &table = run.table;
    const std::vector<std::int32_t> order = chainOrder(table);
    const double start[3] = {5, -3, 0};
    std::vector<std::int32_t> byChain = order, byTable = order;
    improveChain(table, byChain, start, nullptr);
    TableNeighbours found = findTableNeighbours(table, start);
    improveChain(table, byTable, start, nullptr, &found);
    EXPECT_NE(byChain, order);
    EXPECT_EQ(byTable, byChain);
}

// Entities drawn many times over at one place, as duplicated geometry is: their equal
// points stand in the neighbour search once, and their members still all take part.
TEST(Improve, ManyEqualEntitiesAmongOthers)
{
    Drawing d;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(0, 1000), y(0, 600);
    for (int i = 0; i < 3000; ++i) {
        if (i % 5 == 0) {
            d.line(x(rng), y(rng), x(rng), y(rng));
            d.circle(x(rng), y(rng), 4);
        }
        d.line(10, 20, 50, 20);
        if (i % 6 == 0) d.circle(300, 40, 5);
    }
    const std::string input = d.text();
    PlanOptions greedy, improved;
    improved.improve = true;
    PlanSorted before, after, again;
    sortWith(before, input, SortCriterion::LastPart, greedy);
    sortWith(after, input, SortCriterion::LastPart, improved);
    sortWith(again, input, SortCriterion::LastPart, improved);
    EXPECT_TRUE(isPermutation(after.ranks));
    EXPECT_EQ(after.output, again.output);
    const StartPoint start{5, -3, 0};
    EXPECT_LT(travelInRankOrder(after.table, start), travelInRankOrder(before.table, start));
}

TEST(ByLayer, GroupsInTheTablesOrderThenByFirstAppearance)
{
    Drawing d;
    d.layerTable({"B", "A"});
    d.line(0, 0, 1, 1, "C");
    d.line(50, 0, 51, 1, "A");
    d.line(2, 0, 3, 1, "b"); // layer names match without regard to case
    d.bareLine(9, 9, 8, 8);  // no group 8: layer "0"
    d.line(4, 0, 5, 1, " A ");
    d.line(6, 0, 7, 1, "C");
    const std::string input = d.text();
    struct Case {
        std::vector<std::string> first;
        std::vector<std::vector<int>> groups; // table indices, in the order cut
    } cases[] = {
        {{}, {{2}, {1, 4}, {0, 5}, {3}}},
        {{"c", "0"}, {{0, 5}, {3}, {2}, {1, 4}}},
        {{"nowhere", "A"}, {{1, 4}, {2}, {0, 5}, {3}}},
    };
    for (const Case &c : cases) {
        for (SortCriterion crit : allCriteria) {
            PlanOptions plan;
            plan.byLayer = c.first.empty();
            plan.layers = c.first;
            PlanSorted run;
            sortWith(run, input, crit, plan);
            int next = 0;
            for (const std::vector<int> &group : c.groups) {
                std::vector<int> ranks;
                for (int i : group)
                    ranks.push_back(run.ranks[static_cast<std::size_t>(i)]);
                std::sort(ranks.begin(), ranks.end());
                for (int r : ranks)
                    EXPECT_EQ(r, next++) << "criterion " << static_cast<int>(crit);
            }
        }
    }
}

TEST(NeverWorse, KeepsTheFilesOrderWhenItTravelsLess)
{
    // In file order the lines run left to right, exit to entry; from the start on their
    // right, the greedy orders take the nearest first and go back against them.
    Drawing d;
    for (int i = 0; i < 10; ++i)
        d.line(-100 + 10 * i, 0, -91 + 10 * i, 0);
    const std::string input = d.text();
    PlanOptions never;
    never.neverWorse = true;
    int kept = 0;
    for (SortCriterion c : allCriteria) {
        PlanSorted plain, planned;
        sortWith(plain, input, c, {});
        sortWith(planned, input, c, never);
        const StartPoint start{5, -3, 0};
        if (travelInFileOrder(plain.table, start) < travelInRankOrder(plain.table, start)) {
            EXPECT_EQ(planned.output, input) << static_cast<int>(c);
            ++kept;
        } else {
            EXPECT_EQ(planned.output, plain.output) << static_cast<int>(c);
        }
    }
    EXPECT_GE(kept, 2);
}

// The file's order is kept only where it travels less: as much is no reason, and the
// sorted order stays. From the start (5, -3): in file order 2 to A's entry and 2 from its
// exit to B, greedily 1 to B and 3 on to A.
TEST(NeverWorse, ATieKeepsTheSortedOrder)
{
    Drawing d;
    d.line(7, -3, 6, -3); // A
    d.line(4, -3, 4, -3); // B
    const std::string input = d.text();
    PlanOptions never;
    never.neverWorse = true;
    PlanSorted plain, planned;
    sortWith(plain, input, SortCriterion::LastPart, {});
    sortWith(planned, input, SortCriterion::LastPart, never);
    const StartPoint start{5, -3, 0};
    ASSERT_EQ(travelInFileOrder(plain.table, start), travelInRankOrder(plain.table, start));
    EXPECT_NE(plain.output, input);
    EXPECT_EQ(planned.output, plain.output);
}

// Each layer's chain is improved from where the improved one before it ends, and that end
// moves: here layer A's shorter chain ends far from layer B, and the whole would travel
// further than the greedy chains. The whole is never longer than those.
TEST(Improve, LayerGroupsNeverLongerThanTheirGreedyChains)
{
    // From the start (5, -3), points along a line: A's greedy chain goes 1 right, 2 right,
    // 4.5 left and ends beside B; its shorter one (1.5 left, 2.5 and 2 right) ends 6 from B.
    Drawing d;
    for (double x : {1.0, -1.5, 3.0})
        d.line(5 + x, -3, 5 + x, -3, "A");
    for (double x : {-3.0, -4.0, -5.0})
        d.line(5 + x, -3, 5 + x, -3, "B");
    const std::string input = d.text();
    PlanOptions greedy;
    greedy.byLayer = true;
    PlanOptions improved = greedy;
    improved.improve = true;
    PlanSorted before, after;
    sortWith(before, input, SortCriterion::LastPart, greedy);
    sortWith(after, input, SortCriterion::LastPart, improved);
    const StartPoint start{5, -3, 0};
    EXPECT_LE(travelInRankOrder(after.table, start), travelInRankOrder(before.table, start));
}

// With the curves, a closed SPLINE and a whole ELLIPSE are contours: every hole and every
// open curve inside them comes first, under every criterion; without, they are not sorted.
TEST(InnerFirst, ClosedCurvesAreContours)
{
    Drawing d;
    for (int i = 0; i < 20; ++i) {
        const double x = 100.0 * (i % 5), y = 100.0 * (i / 5);
        if (i % 3 == 0)
            d.ellipse(x, y, 40, 30);
        else
            d.splineOutline(x, y, 40);
        d.circle(x - 10, y, 5);
        d.circle(x + 15, y + 10, 4);
        d.line(x - 5, y - 20, x + 5, y - 20);
    }
    const std::string input = d.text();
    PlanOptions plan;
    plan.innerFirst = true;
    plan.curves = true;
    for (SortCriterion c : allCriteria) {
        PlanSorted run;
        sortWith(run, input, c, plan);
        ASSERT_EQ(run.table.anzpoly, 80) << static_cast<int>(c);
        for (int i = 0; i < 80; i += 4) {
            EXPECT_TRUE(run.table.polys[i].isclosed) << i;
            for (int k = 1; k < 4; ++k)
                EXPECT_LT(run.table.polys[i + k].nr, run.table.polys[i].nr) << i << " " << k;
        }
    }
    plan.curves = false;
    PlanSorted without;
    sortWith(without, input, SortCriterion::LastPart, plan);
    EXPECT_EQ(without.table.anzpoly, 60);
}
