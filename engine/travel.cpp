/*
 * Measures how far the tool travels between entities, from each one's exit point to the next one's
 * entry point, beginning at the start point. Both orderings build a list of indices and leave the
 * sum to travelOf(), which gives 0 for an empty list.
 */
#include "travel.h"

#include "entitytable.h"

#include <numeric>
#include <vector>

long double travelOf(const EntityTable &table, std::span<const std::int32_t> order,
                     const StartPoint &start)
{
    double px = static_cast<double>(start.x);
    double py = static_cast<double>(start.y);
    double pz = static_cast<double>(start.z);
    long double sum = 0;
    for (std::int32_t i : order) {
        const tpoly &p = table.polys[i];
        sum += criterionDistance(SortCriterion::LastPart, start, px, py, pz, p.reinx, p.reiny,
                                 p.reinz);
        px = p.rausx, py = p.rausy, pz = p.rausz;
    }
    return sum;
}

long double travelInFileOrder(const EntityTable &table, const StartPoint &start)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly));
    std::iota(order.begin(), order.end(), 0);
    return travelOf(table, order, start);
}

long double travelInRankOrder(const EntityTable &table, const StartPoint &start)
{
    // Ranks out of range are dropped, gaps close up, and of equal ranks the last entity stays:
    // ranks 2, 0, 0 give {2, -1, 0}, then {2, 0}.
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t nr = table.polys[i].nr;
        if (nr >= 0 && nr < table.anzpoly) order[static_cast<std::size_t>(nr)] = i;
    }
    std::erase(order, -1);
    return travelOf(table, order, start);
}
