#include "travel.h"

#include "entitytable.h"
#include "helperthread.h"
#include "largepages.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Orders of at least this many entries have their hops measured in parts on every core.
constexpr std::size_t partHops = 1 << 16;

} // namespace

long double travelOf(const EntityTable &table, std::span<const std::int32_t> order,
                     const StartPoint &start)
{
    const double from[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                            static_cast<double>(start.z)};
    auto hop = [&](std::size_t k) {
        const tpoly &p = table.polys[order[k]];
        if (k == 0)
            return criterionDistance(SortCriterion::LastPart, start, from[0], from[1], from[2],
                                     p.reinx, p.reiny, p.reinz);
        const tpoly &q = table.polys[order[k - 1]];
        return criterionDistance(SortCriterion::LastPart, start, q.rausx, q.rausy, q.rausz, p.reinx,
                                 p.reiny, p.reinz);
    };
    long double sum = 0;
    if (order.size() < 2 * partHops) {
        for (std::size_t k = 0; k < order.size(); ++k)
            sum += hop(k);
        return sum;
    }
    // The hops read the table all over: measured on every core, then summed in order, so
    // that the sum is the one of a single pass.
    BulkVector<double> hops(order.size());
    runParts((order.size() + partHops - 1) / partHops, [&](std::size_t part) {
        for (std::size_t k = part * partHops; k < std::min(order.size(), (part + 1) * partHops);
             ++k)
            hops[k] = hop(k);
    });
    for (double h : hops)
        sum += h;
    return sum;
}

long double travelInFileOrder(const EntityTable &table, const StartPoint &start)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly));
    std::iota(order.begin(), order.end(), 0);
    if (table.turns.empty()) return travelOf(table, order, start);
    // The file's own order cuts every entry as written.
    EntityTable written;
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        written.polys.emplaceBack() = table.asWritten(i);
    written.anzpoly = table.anzpoly;
    return travelOf(written, order, start);
}

long double travelInRankOrder(const EntityTable &table, const StartPoint &start)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t nr = table.polys[i].nr;
        if (nr >= 0 && nr < table.anzpoly) order[static_cast<std::size_t>(nr)] = i;
    }
    std::erase(order, -1);
    return travelOf(table, order, start);
}
