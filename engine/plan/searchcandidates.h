#pragma once

#include "entitytable.h"
#include "helperthread.h"
#include "largepages.h"
#include "pointgrid.h"
#include "searchlimits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The search's candidates by the table's own numbering, node 0 the start point and node
// t + 1 entry t: they need no chain, so they are found while the chain is built.
struct TableNeighbours {
    std::size_t k = 0; // per node
    BulkVector<std::uint32_t> succ, pred;
};
TableNeighbours findTableNeighbours(const EntityTable &table, const double (&start)[3],
                                    const SearchLimits &limits = {});

// Nodes set up per part of the work spread over the cores.
constexpr std::size_t nodePart = 1 << 16;

// The candidates of nodes with these points, node 0 the start point, which has an exit
// only. Successors: entries near a node's exit. Predecessors: exits near a node's entry.
void neighbourRows(const BulkVector<Point3> &entry, const BulkVector<Point3> &exit, std::size_t k,
                   BulkVector<std::uint32_t> &succ, BulkVector<std::uint32_t> &pred);

// The points of the nodes: node 0 is the start point, which has an exit only; node v is
// entry tableIndex(v - 1). In parts on every core, as the table is read all over memory.
template <class TableIndex>
void nodePoints(const EntityTable &table, std::size_t nodes, const TableIndex &tableIndex,
                const double (&start)[3], BulkVector<Point3> &entry, BulkVector<Point3> &exit)
{
    entry.resize(nodes);
    exit.resize(nodes);
    exit[0] = {start[0], start[1], start[2]};
    entry[0] = exit[0];
    forEachPart(nodes, nodePart, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t v = std::max<std::size_t>(1, from); v < to; ++v) {
            const tpoly &p = table.polys[tableIndex(v - 1)];
            entry[v] = {p.reinx, p.reiny, p.reinz};
            exit[v] = {p.rausx, p.rausy, p.rausz};
        }
    });
}

