#include "entitytable.h"
#include "partpool.h"
#include "sortrun.h"
#include "sortvariants.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

Lines line(double x0, double y0, double x1, double y1)
{
    return {"  0", "LINE", "  8", "0", " 10", num(x0), " 20", num(y0), " 11", num(x1), " 21", num(y1)};
}

Lines circle(double x, double y, double r)
{
    return {"  0", "CIRCLE", "  8", "0", " 10", num(x), " 20", num(y), " 40", num(r)};
}

Lines square(double x, double y, double side)
{
    return {"  0", "LWPOLYLINE", "  8", "0", " 90", "4", " 70", "1", " 10", num(x), " 20",
            num(y), " 10", num(x + side), " 20", num(y), " 10", num(x + side), " 20",
            num(y + side), " 10", num(x), " 20", num(y + side)};
}

Lines block(const std::string &name, double bx, double by, const Lines &body, int flags = 0)
{
    return Lines{"  0", "BLOCK", "  8", "0", "  2", name, " 70", std::to_string(flags), " 10",
                 num(bx), " 20", num(by)} +
           body + Lines{"  0", "ENDBLK", "  8", "0"};
}

Lines insert(const std::string &name, double x, double y, Lines more = {})
{
    return Lines{"  0", "INSERT", "  8", "0", "  2", name, " 10", num(x), " 20", num(y)} + more;
}

Lines attribs(const std::string &tag)
{
    return {"  0", "ATTRIB", "  8", "0", "  2", tag, "  1", "v", "  0", "SEQEND", "  8", "0"};
}

std::string drawing(const Lines &blocks, const Lines &entities)
{
    return lf(Lines{"  0", "SECTION", "  2", "BLOCKS"} + blocks +
              Lines{"  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"} + entities +
              Lines{"  0", "ENDSEC", "  0", "EOF"});
}

// From the origin, the lines kept: a part's stretch is looked up by its lines.
const SortWay linesKept{false, true, {}};

PlanOptions blocks()
{
    PlanOptions plan;
    plan.blocks = true;
    return plan;
}

// The output is the input with each slot's stretch replaced by the one ranked there: every
// other line in its place.
void expectOnlyStretchesMoved(const std::string &input, const PlanSorted &run)
{
    const std::string lines = asWritten(input);
    std::vector<std::int32_t> byRank(static_cast<std::size_t>(run.table.anzpoly), -1);
    for (std::int32_t i = 0; i < run.table.anzpoly; ++i)
        byRank[static_cast<std::size_t>(run.table.polys[i].nr)] = i;
    std::string expected;
    std::size_t pos = 0;
    for (std::int32_t k = 0; k < run.table.anzpoly; ++k) {
        const std::size_t at = lines.find(run.table.code(k), pos);
        ASSERT_NE(at, std::string::npos) << k;
        expected += lines.substr(pos, at - pos) + std::string(run.table.code(byRank[k]));
        pos = at + run.table.code(k).size();
    }
    expected += lines.substr(pos);
    EXPECT_EQ(run.output, expected);
}

} // namespace

// A part is its INSERT with its ATTRIBs and SEQEND; a MINSERT, an INSERT of a block without
// cut geometry, an XREF and a missing block stay where they are; the block's own entities
// are ordered inside it.
TEST(BlockOrder, PartsMoveWholeAndTheRestStays)
{
    const std::string input = drawing(
        block("PART", 0, 0, line(50, 0, 60, 0) + line(0, 0, 10, 0) + line(20, 0, 30, 0)) +
            block("TEXTONLY", 0, 0, {"  0", "TEXT", "  8", "0", "  1", "t"}) +
            block("XR", 0, 0, {}, 4),
        insert("PART", 1000, 0, {" 66", "1"}) + attribs("FAR") + line(0, 5, 1, 5) +
            insert("PART", 0, 100) + insert("PART", 0, 200, {" 70", "2", " 71", "2"}) +
            insert("TEXTONLY", 3, 3) + insert("XR", 4, 4) + insert("NOWHERE", 5, 5) +
            insert("PART", 2, 10));
    PlanSorted run;
    sortWith(run, input, SortCriterion::LastPart, blocks(), linesKept);
    ASSERT_TRUE(run.result.ok());
    // Three in the block, the LINE and three parts.
    ASSERT_EQ(run.table.anzpoly, 3 + 1 + 3);
    expectOnlyStretchesMoved(input, run);
    // The block from its base point: 0-10, 20-30, 50-60.
    EXPECT_EQ(run.table.polys[1].nr, 0);
    EXPECT_EQ(run.table.polys[2].nr, 1);
    EXPECT_EQ(run.table.polys[0].nr, 2);
    // The part with its ATTRIB and SEQEND in one stretch, which moves last: farthest away.
    EXPECT_NE(run.table.code(3).find("ATTRIB"), std::string::npos);
    EXPECT_NE(run.table.code(3).find("SEQEND"), std::string::npos);
    EXPECT_EQ(run.table.polys[3].nr, 6);
    // A part enters where its block's first entity, in the block's new order, is placed.
    EXPECT_DOUBLE_EQ(run.table.polys[5].reinx, 0);
    EXPECT_DOUBLE_EQ(run.table.polys[5].reiny, 100);
    EXPECT_DOUBLE_EQ(run.table.polys[5].rausx, 60);
    // Without --blocks nothing of it moves.
    PlanSorted plain;
    sortWith(plain, input, SortCriterion::LastPart, {}, linesKept);
    EXPECT_EQ(plain.table.anzpoly, 1);
}

// A block's order never depends on where or how it is placed, and a block used by many
// INSERTs is ordered once.
TEST(BlockOrder, ABlocksOrderIsItsOwn)
{
    const Lines body = circle(30, 0, 1) + line(5, 0, 8, 0) + circle(14, 0, 1) + line(2, 0, 4, 0);
    std::string order;
    for (const Lines &inserts : {insert("P", 0, 0), insert("P", 500, -300, {" 50", "77"}) +
                                                        insert("P", -20, 40, {" 41", "-3"})}) {
        PlanSorted run;
        sortWith(run, drawing(block("P", 1, 0, body), inserts), SortCriterion::LastPart, blocks(),
                 linesKept);
        ASSERT_TRUE(run.result.ok());
        std::string ranks;
        for (int i = 0; i < 4; ++i)
            ranks += std::to_string(run.table.polys[i].nr);
        if (order.empty()) order = ranks;
        EXPECT_EQ(ranks, order);
    }
    EXPECT_EQ(order, "3120");
}

// Under --inner-first a part's outermost closed contour is its outline: holes of the sheet
// inside it come first, and a part inside a frame comes before the frame.
TEST(BlockOrder, PartsAreContours)
{
    const std::string input = drawing(
        block("PLATE", 0, 0, circle(5, 5, 1) + square(0, 0, 10) + line(2, 8, 3, 8)),
        square(-100, -100, 400) + insert("PLATE", 0, 0) + circle(4, 2, 0.5) +
            insert("PLATE", 50, 0) + circle(57, 3, 0.5) + circle(200, 200, 3));
    PlanOptions plan = blocks();
    plan.innerFirst = true;
    for (SortCriterion c : {SortCriterion::LastPart, SortCriterion::Origin, SortCriterion::LeftEdge}) {
        PlanSorted run;
        sortWith(run, input, c, plan, linesKept);
        ASSERT_TRUE(run.result.ok());
        const auto nr = [&](int i) { return run.table.polys[i].nr; };
        // Entries: 0-2 the block's, 3 the frame, 4 and 6 the parts, 5 and 7 their holes.
        EXPECT_TRUE(run.table.polys[4].isclosed);
        EXPECT_LT(nr(5), nr(4));
        EXPECT_LT(nr(7), nr(6));
        EXPECT_LT(nr(4), nr(3));
        EXPECT_LT(nr(6), nr(3));
        EXPECT_LT(nr(8), nr(3));
        // Inside its block too: the circle before the square around it.
        EXPECT_LT(nr(0), nr(1));
    }
}

// A block that inserts itself, directly or through others, is refused by name; nothing is
// written.
TEST(BlockOrder, CyclesAreRefusedByName)
{
    struct Case {
        std::string text, name;
    } cases[] = {
        {drawing(block("Selbst", 0, 0, line(0, 0, 1, 0) + insert("SELBST", 1, 1)), insert("Selbst", 0, 0)),
         "Selbst"},
        {drawing(block("A", 0, 0, line(0, 0, 1, 0) + insert("B", 0, 0)) +
                     block("B", 0, 0, insert("C", 0, 0)) + block("C", 0, 0, insert("A", 0, 0)),
                 line(0, 0, 1, 1)),
         "A"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        writeFile(dir.path("in.dxf"), c.text);
        writeFile(dir.path("out.dxf"), "old");
        SortSettings settings;
        settings.plan = blocks();
        EntityTable table;
        const SortResult result = sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, table);
        EXPECT_EQ(result.error, SortError::BlockCycle) << c.name;
        EXPECT_EQ(result.path, c.name);
        EXPECT_EQ(readFile(dir.path("out.dxf")), "old");
        // Without --blocks the sort goes on.
        settings.plan = {};
        EXPECT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, table).ok());
    }
}

// The blocks' scan and the first pass read in parts at once, the parts placed by their ends
// alone where nothing measures their paths, and the sheet's ranks handed on as they come give
// what one scan, the whole paths and one thread give: the same bytes, ranks and parts, with
// the blocks before ENTITIES or after them.
TEST(BlockOrder, ReadInPartsAsReadWhole)
{
    Lines sheet;
    for (int i = 0; i < 240; ++i) {
        const double x = (i * 7919) % 401, y = (i * 104729) % 263;
        const std::string rotation = std::to_string((i * 37) % 360);
        if (i % 6 == 0) sheet = sheet + insert("PLATE", x, y, {" 50", rotation, " 66", "1"}) + attribs("T");
        else if (i % 6 == 1) sheet = sheet + insert("FRAME", x, y, {" 41", "2", " 42", "0.5"});
        else if (i % 6 == 2) sheet = sheet + insert("PLATE", x, y, {" 70", "2", " 71", "3"});
        else if (i % 6 == 3) sheet = sheet + insert("NOWHERE", x, y) + circle(x, y, 0.5);
        else sheet = sheet + insert(i % 2 ? "PLATE" : "FRAME", x, y, {" 50", rotation}) + line(x, y, x + 1, y);
    }
    const Lines blocksPart = block("PLATE", 1, 2, circle(5, 5, 1) + square(0, 0, 10) + line(2, 8, 3, 8)) +
                             block("FRAME", 0, 0, insert("PLATE", 3, 3, {" 50", "30"}) + square(-1, -1, 30));
    const std::string blocksFirst = drawing(blocksPart, sheet);
    const std::string entitiesFirst =
        lf(Lines{"  0", "SECTION", "  2", "ENTITIES"} + sheet +
           Lines{"  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS"} + blocksPart +
           Lines{"  0", "ENDSEC", "  0", "EOF"});
    PlanOptions inner = blocks();
    inner.innerFirst = true;
    PlanOptions turned = inner;
    turned.reverse = true;
    for (const std::string *input : {&blocksFirst, &entitiesFirst})
        for (const PlanOptions &plan : {blocks(), inner, turned}) {
            TempDir dir;
            writeFile(dir.path("in.dxf"), *input);
            auto sorted = [&](bool split, bool measured, EntityTable &table) {
                SortSettings settings;
                settings.plan = plan;
                settings.keepPoints = false;
                settings.gatherCuts = measured;
                SortVariant way;
                if (split) way.tuning.splitFirstPassFrom = 1, way.tuning.firstPassParts = 7;
                EXPECT_TRUE(sortDxfWith(dir.path("in.dxf"), dir.path("out.dxf"), settings, way, table).ok());
                return readFile(dir.path("out.dxf"));
            };
            EntityTable whole, split, measured;
            const std::string expected = sorted(false, false, whole);
            EXPECT_NE(expected, asWritten(*input));
            EXPECT_EQ(sorted(true, false, split), expected);
            EXPECT_EQ(sorted(false, true, measured), expected);
            {
                // Every stage on this thread, as the fuzzer runs them.
                const OnThisThreadOnly alone;
                EntityTable table;
                EXPECT_EQ(sorted(true, false, table), expected);
            }
            ASSERT_EQ(split.anzpoly, whole.anzpoly);
            ASSERT_EQ(measured.anzpoly, whole.anzpoly);
            for (std::int32_t i = 0; i < whole.anzpoly; ++i)
                for (const EntityTable *other : {&split, &measured}) {
                    const tpoly &a = whole.polys[i], &b = other->polys[i];
                    EXPECT_EQ(b.nr, a.nr) << i;
                    EXPECT_EQ(b.reinx, a.reinx) << i;
                    EXPECT_EQ(b.rausy, a.rausy) << i;
                    EXPECT_EQ(b.isclosed, a.isclosed) << i;
                    EXPECT_EQ(b.anzp, a.anzp) << i;
                }
        }
}

// A BLOCK left open in BLOCKS ends where the next section starts: ENTITIES' LINEs are the
// sheet's, a CIRCLE of another section after them no slot, read whole or in parts alike.
TEST(BlockOrder, ABlockLeftOpenEndsAtTheNextSection)
{
    Lines sheet;
    for (int i = 0; i < 6; ++i)
        sheet = sheet + line(50 - 10 * i, 0, 52 - 10 * i, 0);
    const std::string input =
        lf(Lines{"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  8", "0", "  2", "OPEN"} +
           Lines{"  0", "SECTION", "  2", "ENTITIES"} + sheet +
           Lines{"  0", "SECTION", "  2", "E"} + circle(1, 1, 1) + Lines{"  0", "EOF"});
    PlanOptions inner = blocks();
    inner.innerFirst = true;
    for (const PlanOptions &plan : {blocks(), inner}) {
        TempDir dir;
        writeFile(dir.path("in.dxf"), input);
        auto sorted = [&](std::size_t parts, EntityTable &table) {
            SortSettings settings;
            settings.plan = plan;
            SortVariant way;
            if (parts > 0) way.tuning.splitFirstPassFrom = 0, way.tuning.firstPassParts = parts;
            EXPECT_TRUE(sortDxfWith(dir.path("in.dxf"), dir.path("out.dxf"), settings, way, table).ok())
                << parts;
            return readFile(dir.path("out.dxf"));
        };
        EntityTable whole;
        const std::string expected = sorted(0, whole);
        EXPECT_EQ(whole.anzpoly, 6);
        for (std::int32_t i = 0; i < whole.anzpoly; ++i)
            EXPECT_FALSE(whole.polys[i].blockBody) << i;
        EXPECT_NE(expected, asWritten(input));
        for (std::size_t parts : {2, 3, 7}) {
            EntityTable split;
            EXPECT_EQ(sorted(parts, split), expected) << parts;
        }
    }
}
