#pragma once

#include "criterion.h"

#include <cstdint>
#include <span>

class EntityTable;

// The travel of entries taken in the given order from the start point: the distance
// to the first entry point and from each exit point to the next entry point, each as
// criterion 1 measures it, summed in extended precision.
long double travelOf(const EntityTable &table, std::span<const std::int32_t> order,
                     const StartPoint &start);
// The travel of the table's entries in file order, and in the order of their ranks.
long double travelInFileOrder(const EntityTable &table, const StartPoint &start);
long double travelInRankOrder(const EntityTable &table, const StartPoint &start);
