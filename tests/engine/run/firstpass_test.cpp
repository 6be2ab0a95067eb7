/*
 * Runs small hand-built drawings through the whole sort, once with the first pass undivided and
 * then with it split into several parts, and demands the same output bytes and the same ranks. The
 * drawings are pieced together from shared section strings and generated LINEs, so that the cuts
 * between parts fall in awkward places. The undivided run is the only reference; no order is
 * spelled out here.
 */
#include "entitytable.h"
#include "sortvariants.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The number in the layer name makes each LINE's text unique, so a swap shows in the output. The x
// values wrap at 101: entity 14 gets 98 and entity 15 gets 4, so file order is not x order.
std::string lines(int from, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "  0\nLINE\n  8\nL" + std::to_string(from + i) + "\n 10\n" +
             std::to_string((from + i) * 7 % 101) + "\n 20\n" + std::to_string(i % 13) + "\n";
    return s;
}

const std::string entities = "  0\nSECTION\n  2\nENTITIES\n";
const std::string blocks = "  0\nSECTION\n  2\nBLOCKS\n";
const std::string endsec = "  0\nENDSEC\n";
const std::string eof = "  0\nEOF\n";

// ranks[i] is the rank of the table's entry i, in table order.
struct Sorted {
    std::string output;
    std::vector<int> ranks;
};

// splitFrom is a size threshold: the largest 64-bit value keeps the first pass whole, 0 splits
// even these tiny inputs.
Sorted sortWith(const std::string &input, std::uint64_t splitFrom, std::size_t parts = 0)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), input);
    SortVariant split;
    split.tuning.splitFirstPassFrom = splitFrom;
    split.tuning.firstPassParts = parts;
    EntityTable table;
    SortResult r = sortDxfWith(dir.path("in.dxf"), dir.path("out.dxf"), {}, split, table);
    // EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(r.ok()) << "error " << static_cast<int>(r.error) << ": " << r.path;
    Sorted run{readFile(dir.path("out.dxf")), {}};
    for (int i = 0; i < table.anzpoly; ++i)
        run.ranks.push_back(table.polys[i].nr);
    return run;
}

} // namespace

// Reading the parts on their own must give what one reading gives, also where
// a guess at a part's start is wrong and the part before has to read on.
TEST(FirstPass, PartsReadAsOne)
{
    // A polyline long enough to hold the middle, its vertices looking like starts.
    std::string polyline = "  0\nPOLYLINE\n 70\n1\n";
    for (int i = 0; i < 200; ++i)
        polyline +=
            "  0\nVERTEX\n 10\n" + std::to_string(i) + "\n 20\n" + std::to_string(i % 9) + "\n";
    polyline += "  0\nSEQEND\n";
    // A value "0" followed by a code line reading LINE: the guess is out of step.
    std::string outOfStep = "  0\nTEXT\n 70\n0\nLINE\n1\n";
    // Read in step, the pairs are 70/0 and LINE/number; read one line off, "0" and "LINE" look
    // like an entity's start.
    for (int i = 0; i < 40; ++i)
        outOfStep += " 70\n0\nLINE\n" + std::to_string(i) + "\n";

    struct Case {
        const char *name;
        std::string input;
    } cases[] = {
        {"middle among entities", entities + lines(0, 60) + endsec + eof},
        {"middle in a block section",
         blocks + lines(0, 80) + endsec + entities + lines(100, 20) + endsec + eof},
        {"entities ending before a later part",
         entities + lines(0, 30) + endsec + blocks + lines(100, 50) + endsec + eof},
        {"middle in a polyline", entities + lines(0, 3) + polyline + lines(10, 3) + endsec + eof},
        {"middle out of step", entities + lines(0, 10) + outOfStep + lines(20, 10) + endsec + eof},
        {"byte 26 before the middle", entities + lines(0, 10) + "\x1a" + lines(10, 40) + endsec},
        {"no start after the middle", entities + lines(0, 5) + std::string(3000, '\n')},
        {"CR LF and no end",
         "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n" + lines(0, 30) + "  0\r\nLINE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Sorted whole = sortWith(c.input, ~std::uint64_t(0));
        // A LINE takes about 30 bytes, so 60 of them split 64 ways average some 28 bytes a part,
        // less than one entity.
        for (std::size_t parts : {2, 3, 7, 64}) {
            SCOPED_TRACE(parts);
            const Sorted split = sortWith(c.input, 0, parts);
            EXPECT_EQ(split.output, whole.output);
            EXPECT_EQ(split.ranks, whole.ranks);
        }
    }
}
