/*
 * Checks which texts the decimal and integer parsers accept and what they return, through tables
 * that also pin where the two differ: blanks after the number pass in a decimal but not in an
 * integer.
 */
#include "dxfnumber.h"

#include <gtest/gtest.h>

#include <cmath>

// An exponent without digits is dropped, so "2e+" reads as 2, and a lone point counts as zero. Too
// small a value becomes 0 (1e-400), too large a one is refused (1e999).
TEST(Conversions, Decimal)
{
    struct Case {
        const char *text;
        bool reads;
        double value;
    } cases[] = {
        {"12.5", true, 12.5}, {"  12.5  ", true, 12.5}, {"+3", true, 3},
        {"-3.", true, -3},    {".5", true, 0.5},        {".", true, 0},
        {"1e3", true, 1000},  {"1E-2", true, 0.01},     {"2e", true, 2},
        {"2e+", true, 2},     {"-1.5e+2 ", true, -150}, {"1e-400", true, 0},
        {"007", true, 7},     {"", false, 0},           {" ", false, 0},
        {"-", false, 0},      {"+", false, 0},          {"\t1", false, 0},
        {"1\t", false, 0},    {"1,5", false, 0},        {"1.2.3", false, 0},
        {"abc", false, 0},    {"1e999", false, 0},      {"e5", false, 0},
        {"1 2", false, 0},    {"0x10", false, 0},       {"inf", false, 0},
        {"nan", false, 0},
    };
    for (const Case &c : cases) {
        auto v = parseDxfDecimal(c.text);
        // Stops the test on a mismatch, so that an empty result is never dereferenced below.
        ASSERT_EQ(v.has_value(), c.reads) << '"' << c.text << '"';
        if (c.reads) {
            EXPECT_EQ(*v, c.value) << '"' << c.text << '"';
        }
    }
    // Needs signbit because -0.0 == 0.0 would hide a lost sign.
    EXPECT_TRUE(std::signbit(*parseDxfDecimal("-.")));
    // Correctly rounded, like any careful reader of the text.
    EXPECT_EQ(*parseDxfDecimal("0.1"), 0.1);
    EXPECT_EQ(*parseDxfDecimal("1234.5678"), 1234.5678);
}

// Hex digits fill 32 bits and wrap to signed, so $FFFFFFFF is -1, while decimal 2147483648 and the
// 33-bit $100000000 are refused.
TEST(Conversions, Integer)
{
    struct Case {
        const char *text;
        bool reads;
        int value;
    } cases[] = {
        {"1", true, 1},
        {"   1", true, 1},
        {"-7", true, -7},
        {"+7", true, 7},
        {"$10", true, 16},
        {"x1F", true, 31},
        {"X1f", true, 31},
        {"0x10", true, 16},
        {"0X10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"1 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"1.0", false, 0},
        {"2.5", false, 0},
        {"\t1", false, 0},
        {"abc", false, 0},
    };
    for (const Case &c : cases) {
        auto v = parseDxfInteger(c.text);
        ASSERT_EQ(v.has_value(), c.reads) << '"' << c.text << '"';
        if (c.reads) {
            EXPECT_EQ(*v, c.value) << '"' << c.text << '"';
        }
    }
}
