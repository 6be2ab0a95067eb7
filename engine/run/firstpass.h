#pragma once

#include "arena.h"
#include "stretch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class EntityTable;

struct FirstPassResult {
    bool readOk = true;
    std::uint64_t inputEnd = 0; // where the reading stopped: the end, or a byte 26
};

// Captures every sortable entity of the input into the table, in file order,
// and notes where each one's stretch lies. An input of splitFrom bytes or more
// is read in parts at once, as many as given or else as there are cores: each
// part after the first from an entity's start pair, as if inside ENTITIES; its
// entries count only if the part before arrives at that very pair in that very
// state, else that part reads on.
// The descriptor is read from its own offset, which must be the input's start.
FirstPassResult captureInput(int fd, std::uint64_t size, EntityTable &table,
                             ChunkedVector<Stretch> &stretches, std::uint64_t splitFrom,
                             std::size_t parts);

// Where the parts of an input of `size` bytes start, read at once: the input's start, then a
// likely start pair (with `inserts`, an INSERT's too) after each further share of the input,
// rising; the start alone below splitFrom bytes.
std::vector<std::uint64_t> inputPartStarts(int fd, std::uint64_t size, std::uint64_t splitFrom,
                                           std::size_t parts, bool inserts);
