/*
 * Ranks entities by repeated nearest choice and computes the distance compared. orderPlain scans
 * the whole table once per rank, its state being the last exit point and each entry's nr, -1 while
 * unranked. orderEntities leaves the search to orderSpatial and touches the feed only if one is
 * given.
 */
#include "ordering.h"

#include "entitytable.h"
#include "rankfeed.h"
#include "spatialorder.h"

#include <cmath>

double criterionDistance(SortCriterion criterion, const StartPoint &start, double px, double py,
                         double pz, double ex, double ey, double ez)
{
    // Differences and sums are formed in long double, but the result is rounded to double, so ties
    // are decided on the rounded value.
    switch (criterion) {
    case SortCriterion::Origin: {
        long double dx = start.x - ex, dy = start.y - ey, dz = start.z - ez;
        return static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    case SortCriterion::LeftEdge: {
        // Only x counts: ex = 5 gives 10000000005 and ex = 2 gives 10000000002, so the smaller x
        // is nearer.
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

void orderPlain(EntityTable &table, SortCriterion criterion, const StartPoint &start)
{
    const std::int32_t n = table.anzpoly;
    for (std::int32_t i = 0; i < n; ++i)
        table.polys[i].nr = -1;
    double px = static_cast<double>(start.x);
    double py = static_cast<double>(start.y);
    double pz = static_cast<double>(start.z);
    for (std::int32_t k = 0; k < n; ++k) {
        // With entries at distances 3, 1 and 1, best goes from 0 to 1 and stays there.
        std::int32_t best = -1;
        double bestDistance = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const tpoly &p = table.polys[i];
            if (p.nr != -1) continue;
            double d = criterionDistance(criterion, start, px, py, pz, p.reinx, p.reiny, p.reinz);
            // Strictly smaller only: equal distances keep the earlier entry.
            if (best < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        // best is a valid index here: k entries were ranked before this round, so n - k, at least
        // one, were still free.
        tpoly &chosen = table.polys[best];
        chosen.nr = k;
        px = chosen.rausx;
        py = chosen.rausy;
        pz = chosen.rausz;
    }
}

void orderEntities(EntityTable &table, SortCriterion criterion, const StartPoint &start,
                   RankFeed *feed)
{
    orderSpatial(table, criterion, start, feed);
    if (feed) feed->completeFrom(table);
}
