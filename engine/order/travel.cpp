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
    forEachIndex(order.size(), partHops, [&](std::size_t k) { hops[k] = hop(k); });
    for (double h : hops)
        sum += h;
    return sum;
}

long double machineTravelOf(const EntityTable &table, std::span<const std::int32_t> order,
                            const StartPoint &start, bool output)
{
    if (table.job.blocks) {
        // The parts' paths and the blocks' own entities: walked in one pass.
        long double sum = 0;
        const Tmypoi from{static_cast<double>(start.x), static_cast<double>(start.y),
                          static_cast<double>(start.z)};
        forEachMachineMove(
            table, order, from,
            [&](const Tmypoi &a, const Tmypoi &b) {
                sum += criterionDistance(SortCriterion::LastPart, start, a.x, a.y, a.z, b.x, b.y,
                                         b.z);
            },
            output);
        return sum;
    }
    const auto &fixed = table.job.fixed;
    const double from[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                            static_cast<double>(start.z)};
    auto distance = [&](const Tmypoi &a, double x, double y, double z) {
        return criterionDistance(SortCriterion::LastPart, start, a.x, a.y, a.z, x, y, z);
    };
    // Where the machine stands before slot k: after the fixed run there, else at the exit
    // of the slot before, else at the start.
    auto hop = [&](std::size_t k, std::size_t &f) {
        while (f < fixed.size() && static_cast<std::size_t>(fixed[f].before) < k)
            ++f;
        std::size_t last = f;
        while (last < fixed.size() && static_cast<std::size_t>(fixed[last].before) == k)
            ++last;
        const tpoly &p = table.polys[order[k]];
        const Tmypoi at = last > f      ? fixed[last - 1].ends.exit
                          : k == 0      ? Tmypoi{from[0], from[1], from[2]}
                                        : cutExit(table.polys[order[k - 1]]);
        return distance(at, p.reinx, p.reiny, p.reinz);
    };
    BulkVector<double> hops(order.size());
    const std::size_t parts = order.size() < 2 * partHops ? 1 : (order.size() + partHops - 1) / partHops;
    // The hops into the slots read the table all over: measured on every core for a long
    // order; a fixed run's own hops are few beside them and measured in the sum.
    runParts(parts, [&](std::size_t part) {
        const std::size_t first = parts == 1 ? 0 : part * partHops;
        const std::size_t end = parts == 1 ? order.size() : std::min(order.size(), first + partHops);
        std::size_t f = static_cast<std::size_t>(
            std::lower_bound(fixed.begin(), fixed.end(), first,
                             [](const FixedCut &c, std::size_t k) {
                                 return static_cast<std::size_t>(c.before) < k;
                             }) -
            fixed.begin());
        for (std::size_t k = first; k < end; ++k)
            hops[k] = hop(k, f);
    });
    long double sum = 0;
    std::size_t f = 0;
    Tmypoi at{from[0], from[1], from[2]};
    for (std::size_t k = 0; k <= order.size(); ++k) {
        if (k > 0) at = cutExit(table.polys[order[k - 1]]);
        for (; f < fixed.size() && (k == order.size() || static_cast<std::size_t>(fixed[f].before) <= k); ++f) {
            const CutEnds &e = fixed[f].ends;
            sum += distance(at, e.entry.x, e.entry.y, e.entry.z);
            at = e.exit;
        }
        if (k < order.size()) sum += hops[k];
    }
    return sum;
}

long double travelInFileOrder(const EntityTable &table, const StartPoint &start)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly));
    std::iota(order.begin(), order.end(), 0);
    if (table.turns.empty()) return machineTravelOf(table, order, start, false);
    // The file's own order cuts every entry as written.
    EntityTable written;
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        written.polys.emplaceBack() = table.asWritten(i);
    written.anzpoly = table.anzpoly;
    written.job = table.job;
    return machineTravelOf(written, order, start, false);
}

long double travelInRankOrder(const EntityTable &table, const StartPoint &start)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t nr = table.polys[i].nr;
        if (nr >= 0 && nr < table.anzpoly) order[static_cast<std::size_t>(nr)] = i;
    }
    std::erase(order, -1);
    return machineTravelOf(table, order, start);
}
