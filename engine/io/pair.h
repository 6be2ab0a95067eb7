#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Removes every byte with a code of 32 or less from both ends.
// Inline: the reader trims both lines of every pair.
inline std::string_view trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

// Exact, case-sensitive test of a trimmed line.
inline bool isKeyword(std::string_view line, std::string_view keyword)
{
    return trim(line) == keyword;
}

// A group-code line and a value line, exactly as read, with their trimmed forms
// for the keyword tests. The views stay valid until the next pair is read.
struct Pair {
    std::string_view code, value;
    std::string_view codeKey, valueKey;
    std::uint64_t offset = 0;          // where the group-code line starts in the input
    bool crlf = false;                 // both lines end in CR LF and hold no other CR
    bool lf = false;                   // both lines end in a bare LF and hold no CR
    std::string codeStore, valueStore; // hold a line whose inner CRs were dropped
};
