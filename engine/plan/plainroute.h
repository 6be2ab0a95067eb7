#pragma once

#include "pointgrid.h"
#include "searchlimits.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A stretch of a chain by places whose nodes are all plain (each entered and left at one
// point) or may be cut either way round, and are free to move and related to none. Turning
// a run of places round, the latter turned with it, keeps its inner hops' lengths: it costs
// its two end hops, and every move is made of such turns: cheap to price, to make and to
// undo on an array.
struct PlainStretch {
    std::span<Point3> entry, exit;       // by node, swapped where one is turned; 0 the start
    std::span<const char> reversible;    // by node: may be turned (empty: none may)
    std::span<char> turned;              // by node, flipped as they are (where reversible)
    std::span<std::int32_t> seq, pos;    // node by place, place by node; kept up to date
    std::span<const std::uint32_t> succ; // k candidates a node; UINT32_MAX none
    std::size_t k = 0;
    // Whether a node's candidates come nearest first, by the shortest hop between them
    // either way round: then the looks stop at the first too far.
    bool nearestFirst = true;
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
