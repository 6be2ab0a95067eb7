#pragma once

#include "ordering.h"

class EntityTable;
class RankFeed;

// The ranks of orderPlain, ties included, without its quadratic scan: criterion 1
// through a k-d tree over the entry points, criteria 2 and 3 through one sort.
// Ranks given in order are pushed to feed as they are found, when there is one.
void orderSpatial(EntityTable &table, SortCriterion criterion, const StartPoint &start,
                  RankFeed *feed = nullptr);
