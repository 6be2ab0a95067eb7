#include "entitytable.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

const std::string head = lf({"  0", "SECTION", "  2", "ENTITIES"});
const std::string tail = lf({"  0", "ENDSEC", "  0", "EOF"});


} // namespace

// Random bytes of every value but 26, NULs included, before the ENTITIES section
// stay in place line for line; inside a LINE's stretch they move with it.
TEST(Hostile, BinaryJunkIsContent)
{
    std::mt19937 random(6);
    std::string junk(1u << 20, '\0');
    for (char &b : junk) {
        b = static_cast<char>(random() & 0xff);
        if (b == 26) b = 27;
    }
    // Whole lines, an even number of them, so that the pairs after the junk stay pairs.
    junk += '\n';
    if (std::count(junk.begin(), junk.end(), '\n') % 2) junk += '\n';
    std::string inside = junk;
    // No junk line may read as group 0 (which would end the stretch) or group 10.
    std::replace(inside.begin(), inside.end(), '0', '1');

    EXPECT_EQ(sortBytes(junk + head + lineAt("9") + lineAt("1") + tail, SortCriterion::Origin),
              asWritten(junk + head + lineAt("1") + lineAt("9") + tail));
    // The junk LINE has no point, so its entry point is the origin and it comes first.
    EXPECT_EQ(sortBytes(head + lineAt("9") + "  0\nLINE\n" + inside + tail, SortCriterion::Origin),
              asWritten(head + "  0\nLINE\n" + inside + lineAt("9") + tail));
}

// NUL is a control character: the trim removes it at both ends of a line, so a
// NUL-padded name counts, while a NUL inside a name spoils it. Lines keep their NULs.
TEST(Hostile, NulBytes)
{
    using namespace std::string_literals;
    const std::string padded = "\0  0\0\n\0LINE\0\0\n 10\n1\n"s;
    const std::string spoiled = "  0\nLI\0NE\n 10\n0\n"s;
    const std::string nulHead = "  0\nSECTION\n\0  2\nENTITIES\0\n"s;
    EntityTable table;
    EXPECT_EQ(
        sortBytes(nulHead + lineAt("9") + padded + spoiled + tail, table, SortCriterion::Origin),
        asWritten(nulHead + padded + lineAt("9") + spoiled + tail));
    EXPECT_EQ(table.anzpoly, 2);

    EXPECT_EQ(sortBytes(std::string(1000, '\0')), asWritten(std::string(1000, '\0') + "\n\n"));
}
