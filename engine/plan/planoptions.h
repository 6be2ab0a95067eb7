#pragma once

#include "criterion.h"

#include <string>
#include <vector>

// The cut plan a caller may ask for beyond the greedy ordering; all off by default,
// and then the sort is exactly the plain one.
struct PlanOptions {
    // Every entity inside a closed contour is ranked before that contour.
    bool innerFirst = false;
    // Local search shortens the chain's travel; criterion 1 only.
    bool improve = false;
    // Entities are grouped by layer: the LAYER table's order, then first appearance.
    bool byLayer = false;
    // These layers first, in this order, matched without regard to case; implies grouping.
    std::vector<std::string> layers;
    // The file's own order is kept when it travels less than the result.
    bool neverWorse = false;
    // SPLINE and ELLIPSE are captured and sorted with the five kinds; it changes what is
    // sorted, not how, so it is none of any()'s.
    bool curves = false;
    // INSERTs of blocks with cut geometry are parts, placed whole; each block's own entities
    // are ordered inside it. Like the curves, it changes what is sorted.
    bool blocks = false;

    // Open entities may be cut from either end.
    bool reverse = false;
    // Closed POLYLINEs and LWPOLYLINEs may start at any vertex.
    bool bestStart = false;
    // LINEs, ARCs and open polylines whose ends meet within joinTolerance form paths and
    // outlines, each cut as one run.
    bool join = false;
    double joinTolerance = 0.01;
    // improve came with the recommended plan: with criterion 2 or 3 it is left out, not refused.
    bool improveOptional = false;

    bool grouped() const { return byLayer || !layers.empty(); }
    // The local search prices its moves by criterion 1's distance: with 2 or 3 it is refused.
    bool allowsCriterion(SortCriterion criterion) const
    {
        return !improve || improveOptional || criterion == SortCriterion::LastPart;
    }
    // Whether the ordering may write entities other than as they stand.
    bool turning() const { return reverse || bestStart || join; }
    bool any() const { return innerFirst || improve || grouped() || neverWorse || turning(); }
};
