#pragma once

#include <vector>

// The reference for LINEs cut from either end: greedy with flipping from the start point,
// then 2-opt with every reversed line turned round until no move gains, as the best line
// sorter known to us does it; written here on its own, apart from the engine.
struct RefLine {
    double x0, y0, x1, y1;
};
double referenceLineTravel(const std::vector<RefLine> &lines, double sx, double sy);
