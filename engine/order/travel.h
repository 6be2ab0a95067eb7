#pragma once

#include "criterion.h"
#include "entity.h"

#include <cstdint>
#include <span>

class EntityTable;

// The travel of entries taken in the given order from the start point: the distance
// to the first entry point and from each exit point to the next entry point, each as
// criterion 1 measures it, summed in extended precision.
long double travelOf(const EntityTable &table, std::span<const std::int32_t> order,
                     const StartPoint &start);

// The machine's travel when the output holds the entries in this order, one a slot: it works
// through every cut curve in file order, the table's job between the slots included, and
// leaves a closed curve where it began.
// With the blocks sorted, `output` says whether the blocks' own order is the output's or
// the input's: the parts' paths and the fixed cuts' curves follow it.
long double machineTravelOf(const EntityTable &table, std::span<const std::int32_t> order,
                            const StartPoint &start, bool output = true);
// The machine's travel through the input as it is, and through the sorted output.
long double travelInFileOrder(const EntityTable &table, const StartPoint &start);
long double travelInRankOrder(const EntityTable &table, const StartPoint &start);

// Every travel move of the machine's path, from the start point on, in the order it makes
// them: onMove(from, to) with the exit it leaves and the entry it goes to.
template <class OnMove>
void forEachMachineMove(const EntityTable &table, std::span<const std::int32_t> order,
                        const Tmypoi &start, OnMove &&onMove, bool output = true);

#include "entitytable.h"

template <class OnMove>
void forEachMachineMove(const EntityTable &table, std::span<const std::int32_t> order,
                        const Tmypoi &start, OnMove &&onMove, bool output)
{
    const CutJob &job = table.job;
    const auto &fixed = job.fixedIn(output);
    std::size_t f = 0;
    Tmypoi at = start;
    auto fixedUpTo = [&](std::size_t slot) {
        for (; f < fixed.size() && static_cast<std::size_t>(fixed[f].before) <= slot; ++f) {
            onMove(at, fixed[f].ends.entry);
            at = fixed[f].ends.exit;
        }
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        fixedUpTo(k);
        const tpoly &p = table.polys[order[k]];
        // A block's own entity is cut where an INSERT places it; a part through its block.
        if (p.blockBody) continue;
        if (const PartPath *path = job.blocks ? job.partPath(order[k], output) : nullptr) {
            const auto &cuts = job.partCutsIn(output);
            for (std::int32_t c = 0; c < path->count; ++c) {
                const CutEnds &e = cuts[static_cast<std::size_t>(path->first + c)].ends;
                onMove(at, e.entry);
                at = e.exit;
            }
            continue;
        }
        onMove(at, Tmypoi{p.reinx, p.reiny, p.reinz});
        at = cutExit(p);
    }
    fixedUpTo(~std::size_t(0));
}
