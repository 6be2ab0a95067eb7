/*
 * Turns one candidate entry point into a distance: differences and root are taken in long double
 * and rounded to double once, at the return.
 */
#include "criterion.h"

#include <cmath>

double criterionDistance(SortCriterion criterion, const StartPoint &start, double px, double py,
                         double pz, double ex, double ey, double ez)
{
    switch (criterion) {
    case SortCriterion::Origin: {
        long double dx = start.x - ex, dy = start.y - ey, dz = start.z - ez;
        return static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    case SortCriterion::LeftEdge: {
        // Only ex counts here: ex = 5 gives 10000000005, whatever y and z are.
        long double dx = -1e10L - ex;
        return static_cast<double>(std::sqrt(dx * dx));
    }
    case SortCriterion::LastPart:
    default: {
        long double dx = static_cast<long double>(px) - ex;
        long double dy = static_cast<long double>(py) - ey;
        long double dz = static_cast<long double>(pz) - ez;
        return static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    }
}
