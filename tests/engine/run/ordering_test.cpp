#include "entitytable.h"
#include "ordering.h"
#include "plainorder.h"
#include "rankfeed.h"
#include "sortvariants.h"
#include "sortrun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


const SortCriterion allCriteria[] = {SortCriterion::LastPart, SortCriterion::Origin,
                                     SortCriterion::LeftEdge};

struct Point {
    double x, y, z;
};
struct Part {
    Point entry, exit;
};

using Maker = std::function<Part(std::mt19937_64 &, int)>;

EntityTable tableOf(const std::vector<Part> &parts)
{
    EntityTable t;
    for (const Part &p : parts) {
        tpoly &e = t.polys.emplaceBack();
        e.reinx = p.entry.x, e.reiny = p.entry.y, e.reinz = p.entry.z;
        e.rausx = p.exit.x, e.rausy = p.exit.y, e.rausz = p.exit.z;
        ++t.anzpoly;
    }
    return t;
}

std::vector<int> ranksOf(const EntityTable &t)
{
    std::vector<int> r;
    for (int i = 0; i < t.anzpoly; ++i)
        r.push_back(t.polys[i].nr);
    return r;
}

// Ranks from the fast ordering and from the plain scan, on the same table.
void expectSameRanks(const std::vector<Part> &parts, SortCriterion c, const StartPoint &s)
{
    EntityTable t = tableOf(parts);
    orderTablePlain(t, c, s);
    std::vector<int> plain = ranksOf(t);
    for (int i = 0; i < t.anzpoly; ++i)
        t.polys[i].nr = 5; // stale ranks must not matter
    orderTable(t, c, s);
    ASSERT_EQ(ranksOf(t), plain) << "criterion " << static_cast<int>(c) << ", start " << s.x << " "
                                 << s.y << " " << s.z;
}

double pick(std::mt19937_64 &rng, std::initializer_list<double> values)
{
    std::uniform_int_distribution<std::size_t> d(0, values.size() - 1);
    return values.begin()[d(rng)];
}

int whole(std::mt19937_64 &rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

Part same(Point p)
{
    return {p, p};
}

struct Case {
    const char *name;
    int size;
    Maker make;
};

Part duplicatePoint(std::mt19937_64 &r, int)
{
    Point p[] = {{1.5, 2.25, 0}, {100, 0, 0}, {-3, 7, 0}, {1.5, 2.25, 0}};
    return Part{p[whole(r, 0, 3)], p[whole(r, 0, 3)]};
}

const double inf = std::numeric_limits<double>::infinity();
const double tiny = std::numeric_limits<double>::denorm_min();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A flat random sheet whose entries at the given indexes get an infinite or NaN
// x, which gives NaN distances, or a raised entry point.
Part sheetWith(std::mt19937_64 &r, int i, std::initializer_list<int> at, double x, double z)
{
    std::uniform_real_distribution<double> u(0, 100);
    Part part{{u(r), u(r), 0}, {u(r), u(r), 0}};
    if (std::find(at.begin(), at.end(), i) != at.end()) {
        if (x != 0 || std::isnan(x)) part.entry.x = part.exit.x = x;
        part.entry.z = z;
    }
    return part;
}

const Case cases[] = {
    // Few distinct distances: nearly every step is decided by the table index.
    {"integer grid", 600,
     [](std::mt19937_64 &r, int) {
         return Part{{double(whole(r, 0, 9)), double(whole(r, 0, 9)), 0},
                     {double(whole(r, 0, 9)), double(whole(r, 0, 9)), 0}};
     }},
    {"integer grid, closed parts", 600,
     [](std::mt19937_64 &r, int) {
         return same({double(whole(r, -5, 5)), double(whole(r, -5, 5)), 0});
     }},
    {"integer grid in 3-D", 600,
     [](std::mt19937_64 &r, int) {
         return Part{{double(whole(r, 0, 5)), double(whole(r, 0, 5)), double(whole(r, 0, 3))},
                     {double(whole(r, 0, 5)), double(whole(r, 0, 5)), double(whole(r, 0, 3))}};
     }},
    {"duplicate points", 500, duplicatePoint},
    // Enough entries for a sampled split, whose buckets the duplicates overfill.
    {"many duplicate points", 2100, duplicatePoint},
    {"all points equal", 400,
     [](std::mt19937_64 &, int) {
         return same({7, -7, 0});
     }},
    {"one entity", 1,
     [](std::mt19937_64 &, int) {
         return Part{{3, 4, 0}, {9, 9, 0}};
     }},
    {"no entities", 0,
     [](std::mt19937_64 &, int) {
         return same({0, 0, 0});
     }},
    // Entities without points stand at 0,0,0, among ordinary ones.
    {"entries at 0,0,0", 500,
     [](std::mt19937_64 &r, int i) {
         if (i % 3 == 0) return same({0, 0, 0});
         std::uniform_real_distribution<double> u(-50, 50);
         return Part{{u(r), u(r), 0}, {u(r), u(r), 0}};
     }},
    {"random sheet", 1500,
     [](std::mt19937_64 &r, int) {
         std::uniform_real_distribution<double> x(0, 3000), y(0, 1500), d(-40, 40);
         Point e{x(r), y(r), 0};
         return Part{e, {e.x + d(r), e.y + d(r), 0}};
     }},
    // Squares overflow a double and distances round to infinity.
    {"huge coordinates", 300,
     [](std::mt19937_64 &r, int) {
         auto v = [&] { return pick(r, {1e300, -1e300, 1.7e308, -1.7e308, 1e154, -1e154, 0}); };
         return Part{{v(), v(), v()}, {v(), v(), v()}};
     }},
    // Squares underflow a double; differences are subnormal.
    {"tiny coordinates", 200,
     [](std::mt19937_64 &r, int) {
         auto v = [&] { return pick(r, {tiny, -tiny, 3 * tiny, 1e-310, 1e-160, -1e-160, 0}); };
         return Part{{v(), v(), v()}, {v(), v(), v()}};
     }},
    {"huge and tiny together", 300,
     [](std::mt19937_64 &r, int) {
         auto v = [&] { return pick(r, {1e200, -1e-200, tiny, 2.5, 1e-5, -1e150}); };
         return Part{{v(), v(), 0}, {v(), v(), 0}};
     }},
    // Distances near 1e10 under criterion 3 tie within 2^-19 of each other.
    {"near the left edge", 500,
     [](std::mt19937_64 &r, int) {
         double base = std::ldexp(1.0, 33) - 1e10;
         return same({base + whole(r, 0, 40) * std::ldexp(1.0, -22), double(whole(r, 0, 3)), 0});
     }},
    {"infinite coordinates", 60,
     [](std::mt19937_64 &r, int) {
         auto v = [&] { return pick(r, {inf, -inf, 1, 2, 0}); };
         return Part{{v(), v(), 0}, {v(), v(), 0}};
     }},
    // Large enough for a sampled split. Of 2100 entries the split samples 512, evenly
    // spaced: 2 and 998 among them, 3, 1000 and 1500 not.
    {"not a number in the sample", 2100,
     [](std::mt19937_64 &r, int i) {
         return sheetWith(r, i, {2, 998}, nan, 0);
     }},
    {"infinite beside the sample", 2100,
     [](std::mt19937_64 &r, int i) {
         return sheetWith(r, i, {3, 1000}, inf, 0);
     }},
    {"raised beside the sample", 2100,
     [](std::mt19937_64 &r, int i) {
         return sheetWith(r, i, {3, 1500}, 0, 1000);
     }},
    // A flat tree keeps no exit z either: one raised exit point rules it out. From
    // that high every distance rounds to the same double, so the lowest index wins.
    {"raised exits on a flat sheet", 300,
     [](std::mt19937_64 &r, int i) {
         Part part = sheetWith(r, i, {}, 0, 0);
         if (i % 50 == 7) part.exit.z = 1e12;
         return part;
     }},
    {"raised exits beside the sample", 2100,
     [](std::mt19937_64 &r, int i) {
         Part part = sheetWith(r, i, {}, 0, 0);
         if (i == 3 || i == 1500) part.exit.z = -1e12;
         return part;
     }},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Equivalence : public testing::TestWithParam<Case> {};

TEST_P(Equivalence, FastOrderingGivesThePlainRanks)
{
    const Case &c = GetParam();
    // Starts in extended precision that a double cannot hold, and far away.
    const StartPoint starts[] = {{0, 0, 0}, {0.1L, 1.0L / 3, -0.7L}, {5, 5, 0}, {-1e7L, 3e6L, 1}};
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
        std::mt19937_64 rng(seed);
        std::vector<Part> parts;
        for (int i = 0; i < c.size; ++i)
            parts.push_back(c.make(rng, i));
        for (const StartPoint &s : starts)
            for (SortCriterion crit : allCriteria)
                expectSameRanks(parts, crit, s);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, Equivalence, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &param) {
                             std::string n = param.param.name;
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Tables far too large for the plain scan, built on two cores, in a layout whose
// greedy order is known: points along a line, each place held twice, in shuffled
// table order. From the left, every criterion takes them left to right, the
// lower index first at each place.
TEST(Equivalence, LargeTableAlongALine)
{
    const int n = 150000;
    std::vector<int> place(n);
    for (int i = 0; i < n; ++i)
        place[i] = i / 2;
    std::shuffle(place.begin(), place.end(), std::mt19937_64(7));
    std::vector<Part> parts;
    for (int i = 0; i < n; ++i)
        parts.push_back(same({static_cast<double>(place[i]), 0, 0}));
    std::vector<int> expected(n);
    std::vector<bool> firstTaken(n / 2, false);
    for (int i = 0; i < n; ++i) {
        expected[i] = 2 * place[i] + (firstTaken[place[i]] ? 1 : 0);
        firstTaken[place[i]] = true;
    }
    for (SortCriterion crit : allCriteria) {
        EntityTable t = tableOf(parts);
        orderTable(t, crit, {-1, 0, 0});
        ASSERT_EQ(ranksOf(t), expected) << "criterion " << static_cast<int>(crit);
    }
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same sorted bytes from both orderings under criterion 1, the one that goes
// through the tree: the second run orders by the plain scan. Criteria 2 and 3 are
// compared by rank on the same captured tables.
TEST(CorpusEquivalence, SameSortedBytes)
{
    std::vector<std::string> files;
    if (fs::exists(STRIVANE_CORPUS_DIR))
        for (const auto &e : fs::recursive_directory_iterator(STRIVANE_CORPUS_DIR)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (e.is_regular_file() && ext == ".dxf") files.push_back(e.path().string());
        }
    if (files.empty()) GTEST_SKIP() << "no drawings in " << STRIVANE_CORPUS_DIR;

    fs::path dir = fs::path(testing::TempDir()) / ("ordering-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string fastOut = (dir / "fast.dxf").string(),
                      plainOut = (dir / "plain.dxf").string();
    const StartPoint start = {12.5L, -3.25L, 0};
    int compared = 0;
    for (const std::string &file : files) {
        SortSettings settings;
        settings.start = start;
        EntityTable fastTable, plainTable;
        ASSERT_TRUE(sortDxf(file, fastOut, settings, fastTable).ok()) << file;
        // Fewer than two entities leave nothing to order; past 5000 the quadratic
        // scan would take minutes under the sanitizers.
        if (fastTable.anzpoly < 2 || fastTable.anzpoly > 5000) continue;
        SortVariant plain;
        plain.plainOrdering = true;
        ASSERT_TRUE(sortDxfWith(file, plainOut, settings, plain, plainTable).ok()) << file;
        ASSERT_TRUE(readAll(fastOut) == readAll(plainOut)) << file;
        ASSERT_EQ(ranksOf(fastTable), ranksOf(plainTable)) << file; // the table's, for the preview
        for (SortCriterion crit : {SortCriterion::Origin, SortCriterion::LeftEdge}) {
            orderTable(fastTable, crit, start);
            orderTablePlain(plainTable, crit, start);
            ASSERT_EQ(ranksOf(fastTable), ranksOf(plainTable))
                << file << ", criterion " << static_cast<int>(crit);
        }
        ++compared;
    }
    fs::remove_all(dir);
    EXPECT_GT(compared, 10) << "too few drawings with entities to order";
}

} // namespace
