#pragma once

#include <cstdint>

// Criterion 1: nearest entry point to the last exit point; 2: nearest to the
// start point; 3: nearest to the line x = -10^10.
enum class SortCriterion : std::int32_t { LastPart = 1, Origin = 2, LeftEdge = 3 };

// Start point as the start fields deliver it, in extended precision.
struct StartPoint {
    long double x = 0, y = 0, z = 0;
};

// The distance of one candidate with entry point e, seen from the current position p,
// as every ordering computes and compares it.
double criterionDistance(SortCriterion criterion, const StartPoint &start, double px, double py,
                         double pz, double ex, double ey, double ez);
