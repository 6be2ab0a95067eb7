#pragma once

#include "criterion.h"

class EntityTable;
class RankFeed;

// Criterion 1: the plain scan's chain, ties included, each step the nearest entry
// point to the last exit, found through a k-d tree. Each rank goes to ranks as soon
// as it is found.
void orderChain(const EntityTable &table, const StartPoint &start, RankFeed &ranks);
