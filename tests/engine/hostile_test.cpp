#include "entitytable.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

std::string line(const std::string &x)
{
    return lf({"  0", "LINE", " 10", x, " 20", "0"});
}
const std::string head = lf({"  0", "SECTION", "  2", "ENTITIES"});
const std::string tail = lf({"  0", "ENDSEC", "  0", "EOF"});

// What the program makes of LF-only text: CR dropped, every line ending in CR LF.
std::string asWritten(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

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

    EXPECT_EQ(sortBytes(junk + head + line("9") + line("1") + tail, SortCriterion::Origin),
              asWritten(junk + head + line("1") + line("9") + tail));
    // The junk LINE has no point, so its entry point is the origin and it comes first.
    EXPECT_EQ(sortBytes(head + line("9") + "  0\nLINE\n" + inside + tail, SortCriterion::Origin),
              asWritten(head + "  0\nLINE\n" + inside + line("9") + tail));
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
        sortBytes(nulHead + line("9") + padded + spoiled + tail, table, SortCriterion::Origin),
        asWritten(nulHead + padded + line("9") + spoiled + tail));
    EXPECT_EQ(table.anzpoly, 2);

    EXPECT_EQ(sortBytes(std::string(1000, '\0')), asWritten(std::string(1000, '\0') + "\n\n"));
}
