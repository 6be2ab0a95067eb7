/*
 * Runs improveChain on generated drawings under many settings of SearchLimits and checks the
 * orders it leaves: valid, repeatable and shorter in travel than the chain they started from. A
 * test writes a drawing as DXF text from a seeded generator, sorts it into an EntityTable, takes
 * chainOrder as the greedy start and hands copies of it to improveChain, which changes them in
 * place. Orders hold table indices, so a valid one sorts to 0, 1, 2 and so on. Turned entries are
 * reported apart from the order, so travel with turns is measured on the table that turnedTable
 * returns.
 */
#include "containment.h"
#include "entitytable.h"
#include "helperthread.h"
#include "localsearch.h"
#include "searchlimits.h"
#include "sortrun.h"
#include "testutil.h"
#include "travel.h"
#include "turnchoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Plates with holes, lines inside and outside them, and rings three deep: lines' entry
// and exit differ, so a turned run changes its inner hops; the contours order the search.
std::string plateSheet(int parts, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(0, 1000), y(0, 600), len(-20, 20), r(1, 8);
    // DXF text alternates a line with a group code and a line with its value, so strings must be
    // added in pairs; an odd one would shift the reading of what follows.
    std::vector<std::string> lines = {"0", "SECTION", "2", "ENTITIES"};
    auto num = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.10g", v);
        return std::string(buf);
    };
    auto line = [&](double x0, double y0, double x1, double y1) {
        lines.insert(lines.end(), {"0", "LINE", "8", "0", "10", num(x0), "20", num(y0), "30", "0",
                                   "11", num(x1), "21", num(y1), "31", "0"});
    };
    auto circle = [&](double cx, double cy, double radius) {
        lines.insert(lines.end(), {"0", "CIRCLE", "8", "0", "10", num(cx), "20", num(cy), "30",
                                   "0", "40", num(radius)});
    };
    auto rectangle = [&](double x0, double y0, double x1, double y1) {
        // Code 90 announces four vertices and 70 with value 1 closes the outline, so the first
        // corner is not repeated at the end.
        lines.insert(lines.end(), {"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "10",
                                   num(x0), "20", num(y0), "10", num(x1), "20", num(y0), "10",
                                   num(x1), "20", num(y1), "10", num(x0), "20", num(y1)});
    };
    // Five parts in a row draw 1 + 1 + 3 + 3 + 1 = 9 entities, so 600 parts make 1080 and 900
    // parts make 1620.
    for (int i = 0; i < parts; ++i) {
        const double cx = x(rng), cy = y(rng);
        switch (i % 5) {
        case 0:
            line(cx, cy, cx + len(rng), cy + len(rng));
            break;
        case 1:
            circle(cx, cy, r(rng));
            break;
        case 2:
            // Measured from the corner, the hole spans 7 to 13 in x and the line runs from 18 to
            // 27, so both lie within the 30 by 20 outline and clear of each other.
            rectangle(cx, cy, cx + 30, cy + 20);
            circle(cx + 10, cy + 10, 3);
            line(cx + 18, cy + 4, cx + 27, cy + 16);
            break;
        case 3:
            // Radii 12, 8 and 4 share one centre, so the smallest circle has two contours around
            // it, and cutting inner first means 4, then 8, then 12.
            circle(cx, cy, 12);
            circle(cx, cy, 8);
            circle(cx, cy, 4);
            break;
        default:
            line(cx, cy, cx + len(rng), cy);
            break;
        }
    }
    lines.insert(lines.end(), {"0", "ENDSEC", "0", "EOF"});
    return crlf(lines);
}

// A change is applied to freshly made limits and sets just the fields it names; the rest keep the
// defaults of SearchLimits. When a default moves, the variants that do not set it move too.
struct Variant {
    const char *name;
    void (*change)(SearchLimits &);
};
const Variant variants[] = {
    {"standard", [](SearchLimits &) {}},
    {"sweeps only, no kicks", [](SearchLimits &l) { l.placeReversalsUpTo = 0; }},
    {"many long kicks",
     [](SearchLimits &l) {
         l.kicksPerNode = 6;
         l.longestKick = 40;
     }},
    {"kicks by walks, repaired by 4 neighbours",
     [](SearchLimits &l) {
         l.longestKick = -1;
         l.kicksPerNode = 6;
         l.kickNeighbours = 4;
     }},
    {"short reversals on both sides", [](SearchLimits &l) { l.bothEnds = true; }},
    {"single reversals by places, one round",
     [](SearchLimits &l) {
         l.placeDepth = 1;
         l.rounds = 1;
     }},
    {"sequences of 8 by places, breadth 8",
     [](SearchLimits &l) {
         l.placeDepth = 8;
         l.lkBreadth[0] = l.lkBreadth[1] = l.lkBreadth[2] = 8;
         l.neighbours = 10;
     }},
    {"sequences of 3",
     [](SearchLimits &l) {
         l.lkDepth = 3;
         l.lkLongest = 60;
     }},
    {"sequences of 5 with kicks",
     [](SearchLimits &l) {
         l.lkDepth = 5;
         l.lkLongest = 60;
     }},
    {"wide and long",
     [](SearchLimits &l) {
         l.neighbours = 12;
         l.longestRun = 8;
         l.longestReversal = 200;
         l.longestPlaceWalk = 20;
         l.rounds = 8;
     }},
};

// Ranks by table index of an order.
std::vector<std::int32_t> ranksOf(const std::vector<std::int32_t> &order)
{
    // This inverts the order: {2, 0, 1} gives the ranks {1, 2, 0}, since entry 0 stands at place
    // 1. Entries must be below order.size(), as rank has that length, and an index absent from the
    // order would keep -1.
    std::vector<std::int32_t> rank(order.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k)
        rank[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
    return rank;
}

} // namespace

// Under every setting of its limits the search returns a permutation of the chain, shorter
// than it and never longer, the same twice, with every entry before the contours around it.
TEST(SearchLimits, EveryVariantKeepsTheRules)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), plateSheet(600, 7));
    SortSettings settings;
    settings.start = {5, -3, 0};
    settings.plan.innerFirst = true;
    EntityTable table;
    ASSERT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, table).ok());
    const std::vector<std::int32_t> greedy = chainOrder(table);
    std::vector<std::int32_t> members(greedy.size());
    // The ascending members serve twice: as the set given to findContainment, and as what a sorted
    // permutation must equal. Since they are 0 to n - 1, position k is also table index k, which
    // lets the loop below use k for both containersOf and rank.
    std::iota(members.begin(), members.end(), 0);
    const Containment inside = findContainment(table, members);
    // If no entry lay inside another, the count of broken pairs below would be zero without having
    // tested anything.
    ASSERT_FALSE(inside.empty());
    // The same point as settings.start, in the form improveChain takes. The two must agree, or the
    // search would shorten a path from one point while travelOf measures from another.
    const double start[3] = {5, -3, 0};
    const long double greedyTravel = travelOf(table, greedy, settings.start);
    for (const Variant &v : variants) {
        SearchLimits limits;
        v.change(limits);
        for (const bool related : {true, false}) {
            const std::string what = std::string(v.name) + (related ? ", inner first" : "");
            // Both copies start from greedy and get the same call, so a difference between them
            // would mean the result depends on something besides the arguments.
            std::vector<std::int32_t> order = greedy, again = greedy;
            improveChain(table, order, start, related ? &inside : nullptr, nullptr, limits);
            improveChain(table, again, start, related ? &inside : nullptr, nullptr, limits);
            EXPECT_EQ(order, again) << what;
            // Sorting exposes a lost or doubled entry: {0, 2, 2} differs from {0, 1, 2}. A copy is
            // sorted because the order itself is still needed for travel and ranks.
            std::vector<std::int32_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, members) << what;
            // The margin makes a search that barely moves anything fail: from a greedy travel of
            // 1000 the result must come in under 950.
            EXPECT_LT(travelOf(table, order, settings.start), greedyTravel * 0.95L) << what;
            // Without the containment the search knows nothing of contours, so there is no
            // inner-first rule to check on that pass.
            if (!related) continue;
            const std::vector<std::int32_t> rank = ranksOf(order);
            // Counts the pairs where an entry comes after a contour around it. With the rings in
            // the order 8, 4, 12 the count is 1, for 4 after 8; in the order 4, 8, 12 it is 0.
            int broken = 0;
            for (std::size_t k = 0; k < members.size(); ++k)
                for (std::int32_t c : inside.containersOf(k))
                    broken += rank[k] > rank[static_cast<std::size_t>(c)];
            EXPECT_EQ(broken, 0) << what;
        }
    }
}

// Lines that may be cut from either end, every other one: a run reversed by places turns
// those round with it, and only those; the order with its turns travels less than the
// chain, the same twice.
TEST(SearchLimits, ReversalsByPlacesTurnReversibleEntries)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> at(0, 1000), len(-15, 15);
    std::vector<std::string> lines = {"0", "SECTION", "2", "ENTITIES"};
    for (int i = 0; i < 3000; ++i) {
        const double x = at(rng), y = at(rng);
        lines.insert(lines.end(), {"0", "LINE", "8", "0", "10", std::to_string(x), "20",
                                   std::to_string(y), "11", std::to_string(x + len(rng)), "21",
                                   std::to_string(y + len(rng))});
    }
    lines.insert(lines.end(), {"0", "ENDSEC", "0", "EOF"});
    EntityTable table;
    sortBytes(crlf(lines), table);
    const std::vector<std::int32_t> greedy = chainOrder(table);
    std::vector<char> reversible(greedy.size());
    // Even table indices may be turned and odd ones may not, so the lines are alike except for
    // this flag, and a turn that ignores it is caught below.
    for (std::size_t i = 0; i < reversible.size(); ++i)
        reversible[i] = i % 2 == 0;
    const double start[3] = {0, 0, 0};
    SearchLimits limits;
    limits.kicksPerNode = 0; // the turns come from the reversals alone
    std::vector<std::int32_t> order = greedy, again = greedy;
    // The list of turned entries starts empty and is filled by improveChain. Each run has its own
    // ChainTurns, so that the turns of both can be compared afterwards.
    ChainTurns turns{reversible, {}}, turnsAgain{reversible, {}};
    improveChain(table, order, start, nullptr, nullptr, limits, &turns);
    improveChain(table, again, start, nullptr, nullptr, limits, &turnsAgain);
    EXPECT_EQ(order, again);
    EXPECT_EQ(turns.turned, turnsAgain.turned);
    // This has to stop the test on failure, because the loop below indexes turned up to
    // greedy.size().
    ASSERT_EQ(turns.turned.size(), greedy.size());
    // Turns are listed by table index, not by place in the order, so they carry over to turnOf
    // with the same i.
    std::vector<std::int32_t> turnOf(greedy.size(), turnAsWritten);
    int count = 0;
    for (std::size_t i = 0; i < greedy.size(); ++i) {
        if (!turns.turned[i]) continue;
        EXPECT_TRUE(reversible[i]) << i;
        turnOf[i] = turnReversed;
        ++count;
    }
    // With no turn at all, the check on reversible in the loop would have passed without looking
    // at anything.
    EXPECT_GT(count, 0);
    const StartPoint from{};
    // The table still holds the ends as written. Measured on it directly, the hops to and from a
    // turned line would be taken at the wrong ends.
    const long double turnedTravel = travelOf(turnedTable(table, turnOf), order, from);
    EXPECT_LT(turnedTravel, travelOf(table, greedy, from) * 0.9L);
    // Without turns, the same limits travel further.
    std::vector<std::int32_t> fixed = greedy;
    // Start order and limits are those of the first run and just the turns are left out, so the
    // gain measured here comes from allowing them.
    improveChain(table, fixed, start, nullptr, nullptr, limits);
    EXPECT_LT(turnedTravel, travelOf(table, fixed, from));
}

// A sheet of circles alone, every node plain, has its own search on places: under each of
// its limits a permutation, the same twice, shorter than the chain, and by the standard
// limits shorter than the search on the linked chain.
TEST(SearchLimits, PlainSheetsSearchedByPlaces)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> at(0, 1000), radius(1, 5);
    std::vector<std::string> lines = {"0", "SECTION", "2", "ENTITIES"};
    for (int i = 0; i < 1500; ++i)
        lines.insert(lines.end(), {"0", "CIRCLE", "8", "0", "10", std::to_string(at(rng)), "20",
                                   std::to_string(at(rng)), "40", std::to_string(radius(rng))});
    lines.insert(lines.end(), {"0", "ENDSEC", "0", "EOF"});
    EntityTable table;
    sortBytes(crlf(lines), table);
    const std::vector<std::int32_t> greedy = chainOrder(table);
    std::vector<std::int32_t> members(greedy.size());
    std::iota(members.begin(), members.end(), 0);
    const double start[3] = {0, 0, 0};
    const StartPoint from{};
    SearchLimits linkedLimits;
    // With no kicks for plain nodes the sheet goes to the search on the linked chain, which sets
    // the length that the standard limits have to beat.
    linkedLimits.plainKicksPerNode = 0;
    std::vector<std::int32_t> linked = greedy;
    improveChain(table, linked, start, nullptr, nullptr, linkedLimits);
    const Variant plain[] = {
        {"standard", [](SearchLimits &) {}},
        {"few short kicks", [](SearchLimits &l) {
             l.plainKicksPerNode = 1;
             l.plainLongestKick = 3;
         }},
        {"long kicks, short turns, long runs", [](SearchLimits &l) {
             l.plainLongestKick = 300;
             l.plainLongest = 16;
             l.longestRun = 8;
         }},
    };
    for (const Variant &v : plain) {
        SearchLimits limits;
        v.change(limits);
        std::vector<std::int32_t> order = greedy, again = greedy;
        improveChain(table, order, start, nullptr, nullptr, limits);
        improveChain(table, again, start, nullptr, nullptr, limits);
        EXPECT_EQ(order, again) << v.name;
        std::vector<std::int32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, members) << v.name;
        // The function pointer tells the standard entry from the others, so it must stay first in
        // the list. The other two are held just to the greedy chain, as their limits are not meant
        // to match the linked search.
        if (v.change == plain[0].change) {
            EXPECT_LT(travelOf(table, order, from), travelOf(table, linked, from)) << v.name;
        }
        EXPECT_LT(travelOf(table, order, from), travelOf(table, greedy, from)) << v.name;
    }
}

// A chain improved in stretches on every core, or started from tiles of the plane searched
// on every core, their borders mended by the whole chain or in stretches: a permutation,
// shorter, the same on one thread as on all.
TEST(SearchLimits, StretchesTheSameOnEveryCountOfCores)
{
    EntityTable table;
    // The 900 parts draw 1620 entities: well over the 300 set in stretchesFrom below, and enough
    // for six full stretches of 250 or eight tiles of 200.
    sortBytes(plateSheet(900, 3), table);
    const std::vector<std::int32_t> greedy = chainOrder(table);
    std::vector<std::int32_t> members(greedy.size());
    std::iota(members.begin(), members.end(), 0);
    const double start[3] = {0, 0, 0};
    const StartPoint from{};
    // The last two fields have defaults, so the first four rows leave border stretches off and
    // border places at 0. A new field belongs at the end with a default, or the values in the rows
    // would shift.
    const struct {
        const char *name;
        std::int64_t stretchLength;
        int rounds;
        std::int64_t tileNodes;
        bool borderStretches = false;
        std::int64_t borderPlaces = 0;
    } cases[] = {
        {"stretches, one round", 250, 1, 0},
        {"stretches, two rounds", 250, 2, 0},
        {"tiles", 0, 2, 200},
        {"tiles before stretches", 250, 2, 200},
        {"tiles, borders in stretches", 0, 2, 200, true},
        {"tiles, borders in stretches by places", 0, 2, 200, true, 1 << 18},
    };
    for (const auto &c : cases) {
        SearchLimits limits;
        limits.stretchesFrom = 300;
        limits.stretchLength = c.stretchLength;
        limits.stretchRounds = c.rounds;
        limits.tileNodes = c.tileNodes;
        limits.tileBorderStretches = c.borderStretches;
        limits.borderPlaceReversalsUpTo = c.borderPlaces;
        std::vector<std::int32_t> order = greedy, serial = greedy;
        improveChain(table, order, start, nullptr, nullptr, limits);
        {
            // The braces end the guard's life right after the serial run, so the first search of
            // the next case does not run under it.
            OnThisThreadOnly one;
            improveChain(table, serial, start, nullptr, nullptr, limits);
        }
        // Equality of the whole order, not just of its travel, rules out results that depend on
        // which thread finishes first.
        EXPECT_EQ(order, serial) << c.name;
        std::vector<std::int32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, members) << c.name;
        EXPECT_LT(travelOf(table, order, from), travelOf(table, greedy, from) * 0.95L) << c.name;
    }
}

// Lines that may all be cut either way round, and points: searched on places, each turned
// only with its run; the order with its turns shorter than the chain, and than the search
// on the linked chain, the same twice, above and below the size that has both searches.
TEST(SearchLimits, LinesThatAllTurnSearchedByPlaces)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> at(0, 1000), len(-15, 15);
    std::vector<std::string> lines = {"0", "SECTION", "2", "ENTITIES"};
    for (int i = 0; i < 2600; ++i) {
        const double x = at(rng), y = at(rng);
        // Indices 0, 3, 6 and so on up to 2598 become circles, 867 of them, and the other 1733
        // become lines, so entries that can turn and entries that cannot are mixed in one chain.
        if (i % 3 == 0)
            lines.insert(lines.end(), {"0", "CIRCLE", "8", "0", "10", std::to_string(x), "20",
                                       std::to_string(y), "40", "2"});
        else
            lines.insert(lines.end(), {"0", "LINE", "8", "0", "10", std::to_string(x), "20",
                                       std::to_string(y), "11", std::to_string(x + len(rng)),
                                       "21", std::to_string(y + len(rng))});
    }
    lines.insert(lines.end(), {"0", "ENDSEC", "0", "EOF"});
    EntityTable table;
    sortBytes(crlf(lines), table);
    const std::vector<std::int32_t> greedy = chainOrder(table);
    std::vector<char> reversible(greedy.size());
    for (std::size_t i = 0; i < reversible.size(); ++i) {
        const tpoly &p = table.polys[i];
        // Read from the table, not from i % 3, because table indices need not follow the order of
        // drawing. A line enters and leaves at different points; where the two coincide, as on a
        // circle, turning would change no hop. One differing coordinate is enough.
        reversible[i] = p.reinx != p.rausx || p.reiny != p.rausy;
    }
    const double start[3] = {0, 0, 0};
    const StartPoint from{};
    // Checks the turns and measures the order in one go: an entry marked as turned must be
    // reversible, and the travel is taken on the table with those turns applied. The turns are
    // read by table index, so turned needs greedy.size() entries.
    auto turnedTravel = [&](const std::vector<std::int32_t> &order, const ChainTurns &turns) {
        std::vector<std::int32_t> turnOf(greedy.size(), turnAsWritten);
        for (std::size_t i = 0; i < greedy.size(); ++i) {
            EXPECT_TRUE(!turns.turned[i] || reversible[i]) << i;
            if (turns.turned[i]) turnOf[i] = turnReversed;
        }
        return travelOf(turnedTable(table, turnOf), order, from);
    };
    // At 0 the 2600 entries are above the size limit, and at 1 << 20, which is 1048576, they are
    // below it, so both sides of that choice are run.
    for (const std::int64_t both : {0, 1 << 20}) {
        SearchLimits limits, linked;
        limits.bothSearchesUpTo = both;
        // This run keeps the default bothSearchesUpTo, so it is set up alike in both rounds and
        // gives them the same yardstick.
        linked.plainKicksPerNode = 0;
        std::vector<std::int32_t> order = greedy, again = greedy, other = greedy;
        ChainTurns turns{reversible, {}}, turnsAgain{reversible, {}}, turnsOther{reversible, {}};
        improveChain(table, order, start, nullptr, nullptr, limits, &turns);
        improveChain(table, again, start, nullptr, nullptr, limits, &turnsAgain);
        improveChain(table, other, start, nullptr, nullptr, linked, &turnsOther);
        EXPECT_EQ(order, again) << both;
        EXPECT_EQ(turns.turned, turnsAgain.turned) << both;
        const long double travel = turnedTravel(order, turns);
        EXPECT_LT(travel, travelOf(table, greedy, from) * 0.9L) << both;
        // A tie with the linked search passes, while the greedy chain has to be beaten by a tenth:
        // a greedy travel of 1000 asks for less than 900.
        EXPECT_LE(travel, turnedTravel(other, turnsOther)) << both;
    }
}
