#pragma once

#include "curveends.h"

#include <cstdint>
#include <vector>

// One cut curve that stays where it stands in the file: a SPLINE, an ELLIPSE, or a curve of
// an INSERTed block, placed.
struct FixedCut {
    std::int32_t before = 0; // how many slots come before it in the file
    CutEnds ends;
    // Its outline in CutJob::points, placed, where the run keeps points: none without.
    std::int64_t firstPoint = 0;
    std::int32_t pointCount = 0;
};

// What the machine cuts besides the table's entries, in file order.
struct CutJob {
    // Whether the run gathered it: only the figures and their decisions ask for it.
    bool gathered = false;
    // In file order, so by rising `before`.
    std::vector<FixedCut> fixed;
    // The fixed cuts' outlines, one after the other.
    std::vector<Tmypoi> points;

    void clear()
    {
        gathered = false;
        fixed.clear();
        points.clear();
    }
};
