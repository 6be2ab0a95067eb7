#pragma once

#include "arena.h"
#include "stretch.h"

#include <cstdint>

class EntityTable;

struct FirstPassResult {
    bool readOk = true;
    std::uint64_t inputEnd = 0; // where the reading stopped: the end, or a byte 26
};

// Captures every sortable entity of the input into the table, in file order,
// and notes where each one's stretch lies. An input of splitFrom bytes or more
// is read in two halves at once: the second half from an entity's start pair,
// as if inside ENTITIES; its entries count only if the first half's reading
// arrives at that very pair in that very state, else the first half reads on.
// The descriptor is read from its own offset, which must be the input's start.
FirstPassResult captureInput(int fd, std::uint64_t size, EntityTable &table,
                             ChunkedVector<Stretch> &stretches, std::uint64_t splitFrom);
