#pragma once

#include <cstddef>
#include <cstdint>

// How a sort run divides its work; the defaults are what the program uses.
struct SortTuning {
    // Inputs of at least this many bytes are read in parts at once.
    std::uint64_t splitFirstPassFrom = 8u << 20;
    // With the blocks sorted, from this many: the scan before the first pass reads its parts
    // into no table, and the parts' placing and chain weigh more than the first pass's join.
    std::uint64_t splitBlocksFrom = 1u << 20;
    // How many; 0 for as many as there are cores.
    std::size_t firstPassParts = 0;
    // Bytes of stretches the second pass gathers at a time; 0 lets it choose.
    std::uint64_t slotBatchBytes = 0;
};
