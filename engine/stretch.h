#pragma once

#include <cstdint>

// Where one stretch, an entity's lines from its start pair to the pair that
// ends it, lies in the input.
struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end : 63 = 0;
    // Every line ends in CR LF and holds no other CR: copied, it stays as it is.
    std::uint64_t crlf : 1 = 0;
};
