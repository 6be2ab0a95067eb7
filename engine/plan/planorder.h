#pragma once

#include "criterion.h"
#include "planoptions.h"

class EntityTable;
class RankFeed;

// The cut plan: entries grouped by layer, each group ordered under the criterion with
// every entry inside a closed contour before that contour, the chain shortened by
// local search, and the file's own order where it travels less, as the options ask.
// The chain's position carries over from the last exit of one group into the next.
// Every rank goes to ranks once the whole plan is known.
void orderPlanned(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                  const PlanOptions &plan, RankFeed &ranks);

// The same rules by plain scans, quadratic and without local search: the reference
// that orderPlanned must match when it does not improve.
void orderPlannedPlain(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                       const PlanOptions &plan, RankFeed &ranks);
