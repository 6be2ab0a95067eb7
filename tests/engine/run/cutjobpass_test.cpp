#include "entitytable.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

// A drawing of BLOCKS and ENTITIES sections, each given as its pairs.
std::string drawing(const std::vector<std::string> &blocks,
                    const std::vector<std::string> &entities)
{
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "BLOCKS"};
    lines.insert(lines.end(), blocks.begin(), blocks.end());
    lines.insert(lines.end(), {"  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"});
    lines.insert(lines.end(), entities.begin(), entities.end());
    lines.insert(lines.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return lf(lines);
}

std::vector<std::string> block(const std::string &name, double bx, double by,
                               const std::vector<std::string> &body)
{
    std::vector<std::string> lines = {
        "  0", "BLOCK", "  2", name, " 10", std::to_string(bx), " 20", std::to_string(by),
        " 70", "0"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.insert(lines.end(), {"  0", "ENDBLK"});
    return lines;
}

std::vector<std::string> line(double x0, double y0, double x1, double y1)
{
    return {"  0", "LINE",
            " 10", std::to_string(x0),
            " 20", std::to_string(y0),
            " 11", std::to_string(x1),
            " 21", std::to_string(y1)};
}

std::vector<std::string> insert(const std::string &name, double x, double y,
                                std::vector<std::string> more = {})
{
    std::vector<std::string> lines = {"  0", "INSERT",          "  2", name,
                                      " 10", std::to_string(x), " 20", std::to_string(y)};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

CutJob gathered(const std::string &text, EntityTable &table)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), text);
    SortSettings settings;
    settings.gatherCuts = true;
    EXPECT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, table).ok());
    return table.job;
}

} // namespace

// Each fixed curve knows how many slots stand before it; an INSERT's block is placed whole,
// every copy of a MINSERT's grid, nested INSERTs through their own placement.
TEST(CutJobPass, PlacesTheBlocksOfInsertsBetweenTheSlots)
{
    const std::string text =
        drawing(block("Hole", 1, 1, line(1, 1, 2, 1)) +
                    block("PART", 0, 0, line(0, 0, 0, 5) + insert("hole", 10, 0, {" 50", "90"})),
                line(100, 0, 101, 0) + insert("part", 50, 50) + line(200, 0, 201, 0) +
                    insert("HOLE", 0, 0, {" 70", "2", " 71", "3", " 44", "10", " 45", "20"}));
    EntityTable table;
    const CutJob job = gathered(text, table);
    ASSERT_EQ(table.anzpoly, 2);
    ASSERT_EQ(job.fixed.size(), 2u + 6u);
    EXPECT_EQ(job.fixed[0].before, 1);
    EXPECT_DOUBLE_EQ(job.fixed[0].ends.exit.y, 55);
    // The nested hole: turned a quarter about its base, at (10, 0) of the part.
    EXPECT_DOUBLE_EQ(job.fixed[1].ends.entry.x, 60);
    EXPECT_NEAR(job.fixed[1].ends.exit.y, 51, 1e-12);
    // Each outline placed as its ends are: a LINE's two points are them.
    for (const FixedCut &c : job.fixed) {
        ASSERT_EQ(c.pointCount, 2);
        const Tmypoi &a = job.points[static_cast<std::size_t>(c.firstPoint)];
        const Tmypoi &b = job.points[static_cast<std::size_t>(c.firstPoint) + 1];
        EXPECT_NEAR(a.x, c.ends.entry.x, 1e-12);
        EXPECT_NEAR(a.y, c.ends.entry.y, 1e-12);
        EXPECT_NEAR(b.x, c.ends.exit.x, 1e-12);
        EXPECT_NEAR(b.y, c.ends.exit.y, 1e-12);
    }
    // The grid, row by row, column by column, after both slots.
    for (std::size_t k = 2; k < job.fixed.size(); ++k) {
        EXPECT_EQ(job.fixed[k].before, 2);
        EXPECT_DOUBLE_EQ(job.fixed[k].ends.entry.x, 10.0 * ((k - 2) % 2));
        EXPECT_DOUBLE_EQ(job.fixed[k].ends.entry.y, 20.0 * ((k - 2) / 2));
    }
}

// Broken blocks cut nothing more than they hold: a missing block nothing, a block that
// inserts itself, directly or through another, only its own curves once; a scale that makes
// the points infinite drops them. None of it stops the sort.
TEST(CutJobPass, BrokenBlocksEndAndCutWhatTheyHold)
{
    struct Case {
        const char *name;
        std::string text;
        std::size_t fixed;
    } cases[] = {
        {"missing block", drawing({}, insert("NOWHERE", 0, 0) + line(0, 0, 1, 1)), 0},
        {"itself",
         drawing(block("A", 0, 0, line(0, 0, 1, 0) + insert("A", 1, 0)), insert("A", 0, 0)), 1},
        {"through another",
         drawing(block("A", 0, 0, line(0, 0, 1, 0) + insert("B", 1, 0)) +
                     block("B", 0, 0, line(5, 0, 6, 0) + insert("A", 1, 0)),
                 insert("A", 0, 0) + insert("B", 0, 0)),
         2 + 1}, // the block met first is placed once, B's copy inside it holds no A

        {"huge scale",
         drawing(block("A", 0, 0, line(0, 0, 10, 0)),
                 insert("A", 0, 0, {" 41", "1e308", " 42", "1e308"}) +
                     insert("A", 0, 0, {" 41", "1e300"})),
         1},
        {"vast grid of nothing",
         drawing(block("A", 0, 0, line(0, 0, 10, 0)),
                 insert("A", 0, 0, {" 41", "1e308", " 70", "2000000000", " 71", "2000000000"})),
         0},
    };
    for (const Case &c : cases) {
        EntityTable table;
        EXPECT_EQ(gathered(c.text, table).fixed.size(), c.fixed) << c.name;
    }
}

// SPLINE and ELLIPSE in ENTITIES stay in place as cut curves; a closed one ends where it began,
// as does a closed LWPOLYLINE in the table, whatever the ordering's rule.
TEST(CutJobPass, CurvesAndClosedEntities)
{
    const std::string text = drawing(
        {},
        std::vector<std::string>{"  0", "SPLINE", " 70", "9", " 71", "1", " 40", "0",
                                 " 40", "0",      " 40", "1", " 40", "1", " 10", "0",
                                 " 20", "0",      " 10", "4", " 20", "0"} +
            std::vector<std::string>{"  0", "ELLIPSE", " 10", "0", " 20", "0", " 11", "2", " 21",
                                     "0", " 40", "0.5", " 41", "0", " 42", "1.5707963267948966"} +
            std::vector<std::string>{"  0", "LWPOLYLINE", " 70", "1", " 10", "0", " 20", "0", " 10",
                                     "3", " 20", "0", " 10", "3", " 20", "3"});
    EntityTable table;
    const CutJob job = gathered(text, table);
    ASSERT_EQ(job.fixed.size(), 2u);
    EXPECT_DOUBLE_EQ(job.fixed[0].ends.exit.x, 0); // closed by its flag
    EXPECT_NEAR(job.fixed[1].ends.exit.y, 1, 1e-12);
    ASSERT_EQ(table.anzpoly, 1);
    EXPECT_TRUE(table.polys[0].closedCut);
    EXPECT_DOUBLE_EQ(table.polys[0].rausx, 3); // the ordering's exit stays the last vertex
    EXPECT_DOUBLE_EQ(cutExit(table.polys[0]).x, 0);
}
