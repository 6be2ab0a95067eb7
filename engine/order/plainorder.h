#pragma once

#include "criterion.h"

class EntityTable;
class RankFeed;

// The greedy scan, quadratic: the reference that every faster ordering must match.
// Each rank goes to ranks as soon as it is found.
void orderPlain(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                RankFeed &ranks);

// The same, with the ranks written into the table's nr: for callers without a writer.
void orderTablePlain(EntityTable &table, SortCriterion criterion, const StartPoint &start);
