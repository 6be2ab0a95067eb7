/*
 * Checks how the entry fields turn numbers into text and typed text back into numbers: rounding,
 * decimal point, limits and accepted characters. The decimal point is passed in as a string rather
 * than taken from the C library. The last test switches the library to a German locale to prove
 * that the texts do not depend on it.
 */
#include "messages.h"
#include "numberfield.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

TEST(NumberField, TwoDecimals)
{
    struct Case {
        long double value;
        const char *text;
    } cases[] = {
        {0, "0.00"},
        {5, "5.00"},
        {0.125L, "0.13"}, // halves away from zero
        {-0.125L, "-0.13"},
        {0.375L, "0.38"},
        {2.675, "2.67"}, // the double lies below the half
        {-0.001L, "0.00"},
        {-0.0L, "0.00"},
        {1234567.891L, "1234567.89"},
        {99.995L, "100.00"}, // 99.995L lies above the half
        {999999999999999.0L, "999999999999999.00"},
        {12345678901234.56L, "12345678901234.60"}, // 15 significant digits at most
        {1e15L, "1.00000000000000E+15"},
        {-1.5e20L, "-1.50000000000000E+20"},
    };
    // The text holds at most 15 significant digits. 12345678901234.56 uses 14 before the point, so
    // one decimal is left and a zero fills the second. 1e15 needs 16 digits and switches to the
    // exponent form.
    for (const Case &c : cases)
        EXPECT_EQ(formatTwoDecimals(c.value, "."), c.text) << (double)c.value;
    EXPECT_EQ(formatTwoDecimals(10.5L, ","), "10,50");
}

TEST(NumberField, WholeNumbers)
{
    // Halves go to the even neighbour here, 2.5 to 2 and 3.5 to 4, while the two-decimal format
    // rounds them away from zero.
    EXPECT_EQ(formatWhole(2.5L), "2");
    EXPECT_EQ(formatWhole(3.5L), "4");
    EXPECT_EQ(formatWhole(-2.5L), "-2");
    EXPECT_EQ(formatWhole(10000), "10000");
    EXPECT_EQ(formatWhole(-0.4L), "0");
}

TEST(NumberField, ReadingInTheUsersFormat)
{
    // The last case has a point of two bytes, so it cannot be handled as a single char. Its
    // literal is split before the 5, which would otherwise be read as another hex digit of the
    // escape.
    struct Case {
        const char *text;
        const char *point;
        bool reads;
        long double value;
    } cases[] = {
        {"10,5", ",", true, 10.5L},
        {"10.5", ",", false, 0},
        {"1.234,5", ",", false, 0},
        {" 1e3 ", ",", true, 1000},
        {"+5", ",", true, 5},
        {",5", ",", true, 0.5L},
        {"5,", ",", true, 5},
        {"-", ",", false, 0},
        {"", ",", false, 0},
        {"1e", ".", false, 0},
        {"0.125", ".", true, 0.125L},
        {"1E-2", ".", true, 0.01L},
        {"1e99999", ".", false, 0},
        {"12a", ".", false, 0},
        {"\xd9\xab"
         "5",
         "\xd9\xab", true, 0.5L},
    };
    for (const Case &c : cases) {
        auto v = parseLocaleFloat(c.text, c.point);
        // Stops the test on a mismatch, so the value below is not taken from an empty optional.
        ASSERT_EQ(v.has_value(), c.reads) << c.text;
        if (c.reads) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
    EXPECT_EQ(*parseLocaleWhole(" -12 "), -12);
    EXPECT_FALSE(parseLocaleWhole("1.5"));
    EXPECT_FALSE(parseLocaleWhole("+"));
}

TEST(NumberField, RangeAndMinValue)
{
    NumberField zoom(NumberField::Kind::Integer, 1, 10000, 10);
    EXPECT_TRUE(zoom.hasRange());
    // Text that cannot be read gives the lower limit.
    EXPECT_EQ(zoom.read("abc"), 1);
    EXPECT_EQ(zoom.read("0"), 0); // reading never applies the range
    EXPECT_EQ(zoom.read("20000"), 20000);
    EXPECT_EQ(zoom.textFor(0), "1");
    EXPECT_EQ(zoom.textFor(20000), "10000");
    // 5 - 10 is -5, which textFor() raises to the lower limit 1.
    EXPECT_EQ(zoom.textFor(zoom.read("5") - zoom.increment()), "1");

    // Equal limits mean that the field has no range, so -1e6 below is not clamped.
    NumberField start(NumberField::Kind::Float, 0, 0, 10, ",");
    EXPECT_FALSE(start.hasRange());
    EXPECT_EQ(start.read("-"), 0);
    EXPECT_EQ(start.textFor(-1e6L), "-1000000,00");
    // Going through the text rounds the value: 0.125 is written as 0,13 and read back as 0.13.
    EXPECT_EQ(start.read(start.textFor(0.125L)), 0.13L);

    EXPECT_TRUE(start.acceptsChar(','));
    EXPECT_TRUE(start.acceptsChar('e'));
    EXPECT_FALSE(start.acceptsChar('x'));
    EXPECT_FALSE(zoom.acceptsChar(','));
    EXPECT_TRUE(zoom.acceptsChar('-'));
}

// Qt's application object sets the C library to the user's locale; in a German one its
// printf writes a decimal comma. The fields' texts and the statistics must not change:
// before, a start field at 0 showed ",,00000000000000E-03".
TEST(NumberField, TextsInAGermanCLibraryLocale)
{
    TempDir dir;
    const std::string build =
        "localedef -i de_DE -f UTF-8 " + dir.path("de_DE.UTF-8") + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
    // Must be set before setlocale(), which looks in this folder for the locale just built.
    setenv("LOCPATH", dir.path("").c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char comma[16];
    std::snprintf(comma, sizeof comma, "%.1f", 0.5);
    EXPECT_STREQ(comma, "0,5"); // the locale is in effect
    // The texts are all made while the German locale is active and compared only after it has been
    // reset.
    const std::string zero = formatTwoDecimals(0, ","), big = formatTwoDecimals(-1.5e20L, ",");
    const std::string field =
        NumberField(NumberField::Kind::Float, 0, 0, 10, ",").textFor(1234.567L);
    const std::string whole = NumberField(NumberField::Kind::Integer, 0, 0, 10, ",").textFor(42);
    const std::string stats = travelStatsLine(200, 50, ",");
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(zero, "0,00");
    EXPECT_EQ(big, "-1,50000000000000E+20");
    EXPECT_EQ(field, "1234,57");
    EXPECT_EQ(whole, "42");
    // The saving is (200 - 50) / 200 = 75 percent.
    EXPECT_EQ(stats, "Leerweg vorher: 200,00, nachher: 50,00, Ersparnis: 75,0 %");
}
