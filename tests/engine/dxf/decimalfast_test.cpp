#include "dxfnumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>

namespace {

// The C library's reading of the same text: correctly rounded, "." as separator.
double reference(const std::string &text)
{
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c);
}

// Common values take a shortcut around from_chars; they must read bit for bit
// as the C library reads them, at the edges of the shortcut too: 19 and 20
// digits, 2^53 and just above, many decimals, and with an exponent.
TEST(DecimalShortcut, ReadsAsTheCLibrary)
{
    std::mt19937_64 rng(11);
    auto digit = [&] { return static_cast<char>('0' + rng() % 10); };
    for (int k = 0; k < 200000; ++k) {
        std::string text(rng() % 2, ' ');
        if (rng() % 3 == 0) text += rng() % 2 ? '-' : '+';
        const int digits = 1 + static_cast<int>(rng() % 24);
        const int dotAt = static_cast<int>(rng() % (digits + 1));
        for (int i = 0; i < digits; ++i) {
            if (i == dotAt) text += '.';
            text += digit();
        }
        if (k % 5 == 0) {
            text += 'e';
            text += std::to_string(static_cast<int>(rng() % 41) - 20);
        }
        text += std::string(rng() % 2, ' ');
        auto v = parseDxfDecimal(text);
        ASSERT_TRUE(v) << text;
        double r = reference(text);
        ASSERT_EQ(std::memcmp(&*v, &r, sizeof r), 0) << "'" << text << "': " << *v << " vs " << r;
    }
    for (const char *text :
         {"9007199254740992", "9007199254740993", "9007199254740993.0", "9007199254740995",
          "1234567890123456789", "12345678901234567891", "0.0000000000000000000001",
          "0.00000000000000000000001", "-0.0", "1.7976931348623157", "2.2250738585072014", "5."}) {
        double r = reference(text);
        auto v = parseDxfDecimal(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(std::memcmp(&*v, &r, sizeof r), 0) << text;
    }
}

} // namespace
