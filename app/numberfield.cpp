/*
 * Converts between numbers and the text of a numeric field, in both directions and independently
 * of the process locale. Reading checks the text by hand, rewrites the user's separator as a point
 * and only then lets strtold_l compute the value. Writing clamps to the range, then rounds on a
 * string of decimal digits, so that halves are decided by the value's exact digits.
 */
#include "numberfield.h"

#include "dxfnumber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::optional<long double> readCNumber(const std::string &text)
{
    char *end = nullptr;
    long double v = strtold_l(text.c_str(), &end, cNumericLocale());
    // The whole text must be consumed, and a number too large for long double, which comes back as
    // infinity, is refused. An empty text would pass as 0, so both callers insist on a digit
    // first.
    if (end != text.c_str() + text.size() || std::isinf(v) || std::isnan(v)) return std::nullopt;
    return v;
}

// Exact decimal digits of |v| in fixed notation; 80 places decide every half.
std::string exactDigits(long double v)
{
    char buf[8192];
    int n = formatInCLocale(buf, sizeof buf, "%.80Lf", std::fabs(v));
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return "0";
    return std::string(buf, static_cast<std::size_t>(n));
}

// Rounds the digit string (no point) to `keep` digits, halves away from zero.
// Returns true if a carry added a leading digit.
bool roundDigits(std::string &digits, std::size_t keep)
{
    // The first dropped digit alone decides, and it must be read before resize cuts it off. With
    // keep 3, "1995" becomes "200"; "9995" becomes "1000" and returns true.
    bool up = keep < digits.size() && digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return false;
    for (std::size_t i = keep; i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    digits.insert(digits.begin(), '1');
    return true;
}

std::string exponentForm(long double v, std::string_view decimalPoint)
{
    std::string fixed = exactDigits(v);
    std::size_t point = fixed.find('.');
    std::string digits = fixed.substr(0, point) + fixed.substr(point + 1);
    std::size_t lead = digits.find_first_not_of('0');
    // The power of ten of the first nonzero digit: 1234567890123456 has its point at 16 and no
    // leading zero, which gives 15.
    int exponent = static_cast<int>(point) - static_cast<int>(lead) - 1;
    digits = digits.substr(lead);
    // A carry leaves 16 digits, "1" and zeros: dropping the last zero and raising the exponent
    // keeps the value. 9999999999999999 becomes 1.00000000000000E+16.
    if (roundDigits(digits, 15)) {
        digits.pop_back();
        ++exponent;
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    std::string out = v < 0 ? "-" : "";
    out += digits.substr(0, 1);
    out += decimalPoint;
    out += digits.substr(1);
    out += exp;
    return out;
}

} // namespace

std::string formatTwoDecimals(long double v, std::string_view decimalPoint)
{
    if (std::isnan(v) || std::isinf(v)) v = 0;
    std::string fixed = exactDigits(v);
    std::size_t point = fixed.find('.');
    std::string intPart = fixed.substr(0, point);
    if (intPart.size() > 15) return exponentForm(v, decimalPoint);

    // At most 15 significant digits, and at most two decimals.
    std::size_t significantInt = intPart == "0" ? 0 : intPart.size();
    // Decimals give way to integer digits: 13 of these leave two decimals, 14 leave one and 15
    // none.
    std::size_t decimals = significantInt > 13 ? 15 - significantInt : 2;
    std::string digits = intPart + fixed.substr(point + 1);
    std::size_t keep = intPart.size() + decimals;
    if (roundDigits(digits, keep)) intPart.insert(intPart.begin(), '1');
    // Both parts are cut from the end, so a digit added by a carry falls into the whole part:
    // 9.999 gives the digits "1000", hence "10" and "00".
    std::string whole = digits.substr(0, digits.size() - decimals);
    std::string frac = digits.substr(digits.size() - decimals);
    // Places lost to the 15-digit limit are shown as zeros: 12345678901234.56 ends in ".60".
    frac.append(2 - decimals, '0');
    std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    // Decided after rounding, so -0.001 shows as zero without a minus sign.
    bool zero = whole == "0" && frac == "00";
    std::string out = v < 0 && !zero ? "-" : "";
    out += whole;
    out += decimalPoint;
    out += frac;
    return out;
}

std::string formatWhole(long double v)
{
    if (std::isnan(v) || std::isinf(v)) v = 0;
    long double r = std::nearbyint(v);
    // Catches negative zero too: -0.4 rounds to -0, which would otherwise print as "-0".
    if (r == 0) return "0";
    char buf[8192];
    int n = formatInCLocale(buf, sizeof buf, "%.0Lf", r);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return "0";
    return std::string(buf, static_cast<std::size_t>(n));
}

// Copies the accepted characters into c in the form strtold_l expects: with a comma as separator,
// "1,5e3" becomes "1.5e3" and reads as 1500. The separator is compared as a byte sequence because
// in UTF-8 it can be longer than one char.
std::optional<long double> parseLocaleFloat(std::string_view text, std::string_view decimalPoint)
{
    std::string_view s = trimSpaces(text);
    std::string c;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) c.push_back(s[i++]);
    bool digits = false, point = false;
    while (i < s.size()) {
        if (isDigit(s[i])) {
            c.push_back(s[i++]);
            digits = true;
        } else if (!point && !decimalPoint.empty() &&
                   s.substr(i, decimalPoint.size()) == decimalPoint) {
            c.push_back('.');
            i += decimalPoint.size();
            point = true;
        } else {
            break;
        }
    }
    // One digit on either side of the separator is enough: ",5" and "5," read, a lone "," does
    // not.
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        c.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) c.push_back(s[i++]);
        std::size_t first = i;
        while (i < s.size() && isDigit(s[i]))
            c.push_back(s[i++]);
        if (i == first) return std::nullopt;
    }
    // Anything left over refuses the text, such as a second separator or the space in "1 000".
    if (i != s.size()) return std::nullopt;
    return readCNumber(c);
}

std::optional<long double> parseLocaleWhole(std::string_view text)
{
    std::string_view s = trimSpaces(text);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return std::nullopt;
    // Checking each character here keeps out forms that strtold_l would take, such as "1.5",
    // "1e3", "0x10" or "inf".
    for (std::size_t k = i; k < s.size(); ++k)
        if (!isDigit(s[k])) return std::nullopt;
    return readCNumber(std::string(s));
}

NumberField::NumberField(Kind kind, long double minValue, long double maxValue,
                         long double increment, std::string decimalPoint)
    : kind_(kind), min_(minValue), max_(maxValue), increment_(increment),
      decimalPoint_(std::move(decimalPoint))
{
}

long double NumberField::clamp(long double v) const
{
    if (!hasRange()) return v;
    if (v < min_) return min_;
    if (v > max_) return max_;
    return v;
}

std::optional<long double> NumberField::parse(std::string_view text) const
{
    return kind_ == Kind::Integer ? parseLocaleWhole(text) : parseLocaleFloat(text, decimalPoint_);
}

long double NumberField::read(std::string_view text) const
{
    return parse(text).value_or(min_);
}

std::string NumberField::textFor(long double v) const
{
    v = clamp(v);
    return kind_ == Kind::Integer ? formatWhole(v) : formatTwoDecimals(v, decimalPoint_);
}

// Judges one character without its position, so "1+-" can be typed; parse() is what refuses it.
bool NumberField::acceptsChar(char32_t c) const
{
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') return true;
    if (kind_ == Kind::Integer) return false;
    if (c == 'e' || c == 'E') return true;
    // The separator may be any character of the user's decimal point.
    for (unsigned char b : decimalPoint_)
        if (b < 0x80 && c == b) return true;
    // c is a whole code point but the separator is stored as UTF-8 bytes, so the two are not
    // compared: with a non-ASCII separator, each non-ASCII character is let through and parse()
    // decides.
    return !decimalPoint_.empty() && static_cast<unsigned char>(decimalPoint_[0]) >= 0x80 &&
           c >= 0x80;
}
