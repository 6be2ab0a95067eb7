#pragma once

#include "criterion.h"

class EntityTable;
class RankFeed;

// Criteria 2 and 3, whose distance does not depend on what was placed before: the
// plain scan's ranks through one stable sort by distance.
void orderByDistance(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                     RankFeed &ranks);
