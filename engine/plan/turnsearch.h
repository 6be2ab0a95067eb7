#pragma once

#include <cstdint>
#include <vector>

// A chain as the search on turns sees it: by position in the chain, each entry's entry
// and exit point as it is cut now, and whether it may be cut the other way round.
struct TurnRoute {
    struct End {
        double x, y, z;
    };
    std::vector<End> entry, exit;
    std::vector<char> reversible;
    std::vector<std::int32_t> id; // the caller's name for each, moved along with it
};

// Shortens the chain from start by turning entries round: each on its own where that
// gains, and runs of reversible entries reversed as a whole with each turned (2-opt),
// found among the nearest ends. Nothing but reversible entries changes place or direction,
// and a reversed run holds only reversible ones. Returns whether anything changed.
bool improveTurns(TurnRoute &route, const double (&start)[3]);
