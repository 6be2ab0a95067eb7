/*
 * Chains the entries greedily: each step scans the whole table for the unplaced entry whose entry
 * point is nearest under the criterion, and the next search starts from its exit point, so time
 * grows with the square of the entry count.
 */
#include "plainorder.h"

#include "entitytable.h"
#include "rankfeed.h"

#include <vector>

void orderPlain(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                RankFeed &ranks)
{
    const std::int32_t n = table.anzpoly;
    std::vector<char> placed(static_cast<std::size_t>(n), 0);
    double px = static_cast<double>(start.x);
    double py = static_cast<double>(start.y);
    double pz = static_cast<double>(start.z);
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t best = -1;
        double bestDistance = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (placed[static_cast<std::size_t>(i)]) continue;
            const tpoly &p = table.polys[i];
            double d = criterionDistance(criterion, start, px, py, pz, p.reinx, p.reiny, p.reinz);
            // Strictly smaller only: equal distances keep the earlier entry.
            if (best < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        // Before step k only k of the n entries are placed, so best is a valid index here, even
        // when every distance was NaN.
        const tpoly &chosen = table.polys[best];
        placed[static_cast<std::size_t>(best)] = 1;
        ranks.push(best);
        px = chosen.rausx;
        py = chosen.rausy;
        pz = chosen.rausz;
    }
    ranks.flush();
}

void orderTablePlain(EntityTable &table, SortCriterion criterion, const StartPoint &start)
{
    // The search takes the table as const; the ranks gather here and go to it after the last step.
    RankFeed ranks;
    ranks.reset(static_cast<std::size_t>(table.anzpoly));
    orderPlain(table, criterion, start, ranks);
    ranks.copyToTable(table);
}
