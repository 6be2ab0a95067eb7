#pragma once

#include <cstddef>
#include <cstdint>
#include <locale.h>
#include <optional>
#include <string_view>

// Decimal conversion of DXF values: leading spaces, an optional sign, digits with
// at most one "." (a lone "." is 0), an optional exponent whose digits may be
// missing, trailing spaces. The separator is always ".".
std::optional<double> parseDxfDecimal(std::string_view text);

// Integer conversion: leading spaces, an optional sign, then decimal digits that
// fit 32 bits signed, or up to 32 bits of hex digits after "$", "x", "X", "0x"
// or "0X". Nothing may follow, not even a space.
std::optional<std::int32_t> parseDxfInteger(std::string_view text);

// A trimmed group-code line of up to four decimal digits as its number; -1 for any other,
// and for a leading zero, as the capture reads codes: "010" is not group 10.
inline int parseGroupCode(std::string_view key)
{
    if (key.empty() || key.size() > 4 || (key.size() > 1 && key[0] == '0')) return -1;
    int v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The "C" number locale, for conversions that must not follow the user's locale.
locale_t cNumericLocale();

// snprintf in the "C" number locale: Qt's application object sets the C library to the
// user's locale, whose decimal comma the digits' readers would not find.
int formatInCLocale(char *to, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
