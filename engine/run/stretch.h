#pragma once

#include <cstdint>

// Where one stretch, an entity's lines from its start pair to the pair that
// ends it, lies in the input.
struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end : 47 = 0;
    // Every line ends in CR LF and holds no other CR: copied, it stays as it is.
    std::uint64_t crlf : 1 = 0;
    // Above 0: the stretch's number of lines, each ending in a bare LF, with no CR
    // anywhere: copied, each LF gets its CR and nothing else changes.
    std::uint64_t lfLines : 16 = 0;
};

// The most lines a stretch of bare LF lines counts; a longer one is copied line by line.
constexpr std::uint64_t mostLfLines = (1u << 16) - 1;

// The bytes a stretch takes in a slot batch: copied under the line rules where that is
// known beforehand, as it is for CR LF and bare LF lines, else as it stands.
inline std::uint64_t batchBytesOf(const Stretch &s)
{
    return s.end - s.start + s.lfLines;
}

// Whether a stretch's bytes in a slot batch are its output as they stand.
inline bool readyInBatch(const Stretch &s)
{
    return s.crlf || s.lfLines > 0;
}
