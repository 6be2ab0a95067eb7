#pragma once

#include <cstdint>

class EntityTable;
class RankFeed;

// Criterion 1: nearest entry point to the last exit point; 2: nearest to the
// start point; 3: nearest to the line x = -10^10.
enum class SortCriterion : std::int32_t { LastPart = 1, Origin = 2, LeftEdge = 3 };

// Start point as the start fields deliver it, in extended precision.
struct StartPoint {
    long double x = 0, y = 0, z = 0;
};

// The greedy scan, quadratic: the reference that any faster ordering must match.
void orderPlain(EntityTable &table, SortCriterion criterion, const StartPoint &start);

// Gives every entry its rank nr, exactly as orderPlain does. With a feed, the
// ranks go to it, the first ones while the later are still searched, and the
// table is sure to hold them only after the feed's copyToTable; the feed must
// have been reset to the table's size.
void orderEntities(EntityTable &table, SortCriterion criterion, const StartPoint &start,
                   RankFeed *feed = nullptr);

// The distance of one candidate, as both orderings compute and compare it.
double criterionDistance(SortCriterion criterion, const StartPoint &start, double px, double py,
                         double pz, double ex, double ey, double ez);
