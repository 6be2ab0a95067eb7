#pragma once

#include <optional>
#include <string>
#include <string_view>

// The rules of the program's numeric fields (zoom and start point), without any
// widget: reading the text, the range, and the text shown for a value. Texts are
// UTF-8; decimalPoint is the user's decimal separator.
class NumberField {
public:
    enum class Kind { Integer, Float };

    NumberField(Kind kind, long double minValue, long double maxValue, long double increment,
                std::string decimalPoint = ".");

    Kind kind() const { return kind_; }
    long double minValue() const { return min_; }
    long double maxValue() const { return max_; }
    long double increment() const { return increment_; }
    const std::string &decimalPoint() const { return decimalPoint_; }

    // A range applies only when MinValue or MaxValue is not 0.
    bool hasRange() const { return min_ != 0 || max_ != 0; }
    long double clamp(long double v) const;

    // The number a text stands for, or nothing when it does not read.
    std::optional<long double> parse(std::string_view text) const;
    // Reading the field: an unreadable text gives MinValue; no range is applied.
    long double read(std::string_view text) const;
    // The text shown for a value: the range first, then the format.
    std::string textFor(long double v) const;

    // Whether a typed character can be part of a number of this kind.
    bool acceptsChar(char32_t c) const;

private:
    Kind kind_;
    long double min_, max_, increment_;
    std::string decimalPoint_;
};

// Fixed-point text with two decimals: halves away from zero, at most 15
// significant digits; exponent notation where 15 digits are not enough.
std::string formatTwoDecimals(long double v, std::string_view decimalPoint);
// Nearest integer, halves to even, as a decimal integer.
std::string formatWhole(long double v);

// Optionally signed decimal number with an optional exponent, spaces allowed
// around it, no thousands separators.
std::optional<long double> parseLocaleFloat(std::string_view text, std::string_view decimalPoint);
// Optionally signed decimal integer, spaces allowed around it.
std::optional<long double> parseLocaleWhole(std::string_view text);
