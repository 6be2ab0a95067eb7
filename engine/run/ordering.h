#pragma once

#include "criterion.h"
#include "planoptions.h"

class EntityTable;
class RankFeed;

// Ranks every entry of the table under the criterion, exactly as the plain scan
// does, and gives each rank to ranks as soon as it is known. The table is only read;
// ranks must have been reset to its size.
void orderEntities(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                   RankFeed &ranks);

// The same under a cut plan; with no plan option, exactly the above.
void orderEntities(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                   const PlanOptions &plan, RankFeed &ranks);

// The same, with the ranks written into the table's nr: for callers without a writer.
void orderTable(EntityTable &table, SortCriterion criterion, const StartPoint &start);
