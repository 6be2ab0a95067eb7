#include "pairstream.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(PairStream, TrimAndKeyword)
{
    EXPECT_EQ(trim(" \t0 \x01"), "0");
    EXPECT_EQ(trim("\x1f\x20"), "");
    EXPECT_EQ(trim(" \x80 "), "\x80"); // bytes above 127 are text
    EXPECT_EQ(trim("a b"), "a b");
    EXPECT_TRUE(isKeyword("  0", "0"));
    EXPECT_TRUE(isKeyword("LINE   ", "LINE"));
    EXPECT_FALSE(isKeyword("00", "0"));
    EXPECT_FALSE(isKeyword("Line", "LINE"));
}

// Outside an ENTITIES section every pair is copied, so the output shows the
// line and pair rules directly.
TEST(PairStream, LineRulesThroughACopy)
{
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"lf", "a\nb\n", "a\r\nb\r\n"},
        {"crlf", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"no final line end", "a\nb", "a\r\nb\r\n"},
        {"odd line count gets an empty value", "a\nb\nc\n", "a\r\nb\r\nc\r\n\r\n"},
        {"one empty line after the last pair", "a\nb\n\n", "a\r\nb\r\n\r\n\r\n"},
        {"lone cr is dropped", "a\rb\nc\n", "ab\r\nc\r\n"},
        {"cr before the end ends the line", "a\nb\r", "a\r\nb\r\n"},
        {"two crs before lf", "a\nb\r\r\n", "a\r\nb\r\n"},
        {"byte 26 ends the input", "a\nb\x1a\nc\nd\n", "a\r\nb\r\n"},
        {"byte 26 first",
         "\x1a"
         "a\nb\n",
         ""},
        {"empty input", "", ""},
        {"only a line end", "\n", "\r\n\r\n"},
        {"only a cr", "\r", "\r\n\r\n"},
        {"bytes pass unchanged", "\xe4\xfc\n\xff\x00z\n"s, "\xe4\xfc\r\n\xff\x00z\r\n"s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sortBytes(c.in), c.out) << c.name;
    // The same after entities that move, with both ways of writing the second pass.
    const std::string head = "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n9\n0\nLINE\n10\n1\n0\nENDSEC\n";
    const std::string sorted = "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n10\r\n1\r\n0\r\nLINE"
                               "\r\n10\r\n9\r\n0\r\nENDSEC\r\n";
    for (const Case &c : cases) {
        EXPECT_EQ(sortBytes(head + c.in), sorted + c.out) << c.name;
        EXPECT_EQ(sortBytes(head + c.in, SortCriterion::LastPart, {}, true), sorted + c.out)
            << c.name;
    }
}

// Pairs with plenty of bytes behind them are read by a shortcut for two short
// lines; every mix of line ends must still follow the rules.
TEST(PairStream, ShortPairsWithInputBehind)
{
    const std::string cases[] = {
        "a\r\nb\r\n",
        "a\nb\n",
        "a\r\nb\n",
        "a\nb\r\n",
        "a\rx\nb\n",
        "a\nb\rx\n",
        "a\r\r\nb\n",
        "a\nb\r\r\n",
        "\n\n",
        "\r\n\r\n",
        "\r\n\n",
        "\n\r\n",
        "\r\r\n\r\n",
        "  0\r\nLINE\r\n",
        "a\n" + std::string(29, 'v') + "\n",
        "a\n" + std::string(40, 'v') + "\n",
        std::string(30, 'c') + "\nv\n",
    };
    const std::string behind = "999\n" + std::string(40, 'z') + "\n";
    for (const std::string &c : cases) {
        std::string expected;
        for (char ch : c + behind) {
            if (ch == '\n')
                expected += "\r\n";
            else if (ch != '\r')
                expected += ch;
        }
        // The second pass pair by pair writes the lines as the pairs were read.
        EXPECT_EQ(sortBytes(c + behind, SortCriterion::LastPart, {}, true), expected)
            << testing::PrintToString(c);
    }
}

TEST(PairStream, LongLineAcrossBuffers)
{
    std::string longLine(5 << 20, 'x');
    longLine[3 << 20] = '\r';
    std::string expected = longLine;
    expected.erase(3 << 20, 1);
    EXPECT_EQ(sortBytes("999\n" + longLine + "\n"), "999\r\n" + expected + "\r\n");
}
