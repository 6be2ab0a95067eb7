#include "dxfnumber.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                           1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The common value, such as 1234.567, in one pass: spaces, a sign, at most 19
// digits with one separator, spaces. When the digits make at most 2^53, digits and
// power of ten are exact doubles and their one correctly rounded quotient is the
// value that from_chars gives; anything else is left to the full rules.
std::optional<double> commonDecimal(std::string_view s)
{
#if FLT_EVAL_METHOD == 0
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t value = 0;
    int count = 0, decimals = 0;
    bool dot = false;
    for (; i < n; ++i) {
        if (isDigit(s[i])) {
            value = value * 10 + static_cast<unsigned>(s[i] - '0');
            ++count;
            decimals += dot;
        } else if (s[i] == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    while (i < n && s[i] == ' ')
        ++i;
    if (i != n || count == 0 || count > 19 || value > (std::uint64_t(1) << 53)) return std::nullopt;
    double v = static_cast<double>(value) / tens[decimals];
    return negative ? -v : v;
#else
    (void)s;
    return std::nullopt;
#endif
}

} // namespace

locale_t cNumericLocale()
{
    // The user's locale may use a decimal comma; DXF values never do.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return c;
}

int formatInCLocale(char *to, std::size_t size, const char *format, ...)
{
    // Only this thread's locale changes, and only for this call.
    const locale_t own = uselocale(cNumericLocale());
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(to, size, format, args);
    va_end(args);
    uselocale(own);
    return n;
}

std::optional<double> parseDxfDecimal(std::string_view s)
{
    if (auto common = commonDecimal(s)) return common;
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

    // Mantissa digits and the one separator, copied for from_chars.
    char buf[128];
    std::string big;
    std::size_t mantissaStart = i;
    bool dot = false, digits = false;
    while (i < n && (isDigit(s[i]) || (s[i] == '.' && !dot))) {
        dot |= s[i] == '.';
        digits |= s[i] != '.';
        ++i;
    }
    if (i == mantissaStart) return std::nullopt;
    std::string_view mantissa = s.substr(mantissaStart, i - mantissaStart);

    std::string_view exponent;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t e = ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t firstDigit = i;
        while (i < n && isDigit(s[i]))
            ++i;
        // An exponent without digits counts as 0.
        if (i > firstDigit) exponent = s.substr(e, i - e);
    }
    while (i < n && s[i] == ' ')
        ++i;
    if (i != n) return std::nullopt;
    if (!digits) return negative ? -0.0 : 0.0;

    std::size_t need = mantissa.size() + exponent.size() + 3;
    char *out = buf;
    if (need > sizeof buf) {
        big.resize(need);
        out = big.data();
    }
    char *p = out;
    if (negative) *p++ = '-';
    // from_chars wants a digit before the separator.
    if (mantissa.front() == '.') *p++ = '0';
    for (char c : mantissa)
        *p++ = c;
    if (!exponent.empty()) {
        *p++ = 'e';
        for (char c : exponent)
            *p++ = c;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(out, p, value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as the nearest tiny value or zero; overflow does not read.
        std::string text(out, p);
        double v = strtod_l(text.c_str(), nullptr, cNumericLocale());
        if (std::isinf(v)) return std::nullopt;
        return v;
    }
    if (ec != std::errc() || end != p) return std::nullopt;
    return value;
}

std::optional<std::int32_t> parseDxfInteger(std::string_view s)
{
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

    bool hex = false;
    if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n) return std::nullopt;

    if (hex) {
        std::uint64_t v = 0;
        for (; i < n; ++i) {
            int d = hexValue(s[i]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        // Hex digits give the 32 bits as they stand, so $FFFFFFFF is -1.
        auto bits = static_cast<std::uint32_t>(v);
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }

    std::int64_t v = 0;
    for (; i < n; ++i) {
        if (!isDigit(s[i])) return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(v);
}
