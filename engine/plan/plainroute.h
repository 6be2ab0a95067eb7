#pragma once

#include "pointgrid.h"
#include "searchlimits.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A stretch of a chain by places whose nodes are all plain: each entered and left at one
// point, free to move, related to none. Any order of them costs its hops alone, so that
// turning a run of places round costs its two end hops, and every move is made of such
// turns: cheap to price, to make and to undo on an array.
struct PlainStretch {
    std::span<const Point3> points;      // by node, where it is entered and left; 0 the start
    std::span<std::int32_t> seq, pos;    // node by place, place by node; kept up to date
    std::span<const std::uint32_t> succ; // k candidates a node, nearest first; UINT32_MAX none
    std::size_t k = 0;
    std::int64_t lo = 1, hi = 0; // the places the moves change; the nodes around them stay
    const Point3 *end = nullptr; // where the chain goes after its last node, if anywhere
};

// 2-opt and Or-opt moves (runs of up to limits.runLimit(), either way round) from every
// node of the stretch until none gains, then limits.plainKicksPerNode kicks a node: two
// short runs next to each other swapped, repaired by the same moves from their ends and
// undone unless kick and repair gain together. The kicks' places come from seed alone.
// Returns what the moves gained, as counted in doubles.
double improvePlainStretch(const PlainStretch &stretch, const SearchLimits &limits,
                           std::uint64_t seed);
