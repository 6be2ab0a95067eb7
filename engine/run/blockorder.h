#pragma once

#include "criterion.h"
#include "planoptions.h"

class CutCurveScan;
class EntityTable;
class RankFeed;

// The order with the blocks sorted: each block's own entities ordered once inside the block
// from its base point, the parts then placed through their blocks' new order (entry, exit,
// outline), and ENTITIES ordered as the plan says; every rank into the feed, slot by slot.
// The blocks' entities are then marked and keep no points: they are drawn where INSERTs
// place them.
// `measured`: the figures, --never-worse or a preview need the input's paths too.
void orderWithBlocks(EntityTable &table, SortCriterion criterion, const StartPoint &start,
                     const PlanOptions &plan, CutCurveScan &scan, bool measured, RankFeed &ranks);
