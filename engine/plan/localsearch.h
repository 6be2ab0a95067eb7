#pragma once

#include "largepages.h"
#include "searchcandidates.h"
#include "searchlimits.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class EntityTable;
struct Containment;


// Shortens the travel of a chain by local search: Or-opt moves of runs of one to three
// entries, kept in their direction or turned round, swaps of neighbouring runs of any
// length, and 2-opt reversals, each cost counted as it really is, as entry and exit points
// differ. A run may be carried however far along the chain (the chain is a ChainList).
// Candidates come from the nearest neighbours of each entry and exit point; entries
// without a gain are not looked at again until a move touches them.
// order: table indices, walked from start (x, y, z); inside, when given, relates the
// table's entries (its positions are table indices): no move puts a contour before an
// entry inside it. The result is a permutation of order, never longer than it.
// found, when given, holds the candidates of findTableNeighbours for this table and start,
// and order holds every entry of the table: then they are not searched again. It is
// emptied either way.
// Entries the search may cut the other way round, by table index, and the ones it did.
struct ChainTurns {
    std::span<const char> reversible;
    std::vector<char> turned; // written by the search: 1 where it turned the entry round
};

// turns, when given, names entries that may be turned round: a run reversed by places
// then turns each of them, which keeps its inner hops' lengths (see SearchLimits).
void improveChain(const EntityTable &table, std::vector<std::int32_t> &order,
                  const double (&start)[3], const Containment *inside,
                  TableNeighbours *found = nullptr, const SearchLimits &limits = {},
                  ChainTurns *turns = nullptr);
