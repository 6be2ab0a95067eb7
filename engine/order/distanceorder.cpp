#include "distanceorder.h"

#include "entitytable.h"
#include "plainorder.h"
#include "rankfeed.h"

#include <algorithm>
#include <cmath>
#include <vector>

void orderByDistance(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                     RankFeed &ranks)
{
    double px = static_cast<double>(start.x);
    double py = static_cast<double>(start.y);
    double pz = static_cast<double>(start.z);
    struct Keyed {
        double d;
        std::int32_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(static_cast<std::size_t>(table.anzpoly));
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const tpoly &p = table.polys[i];
        double d = criterionDistance(criterion, start, px, py, pz, p.reinx, p.reiny, p.reinz);
        // NaN has no place in a sort; only the scan itself defines its order.
        if (std::isnan(d)) {
            std::vector<Keyed>().swap(keys);
            orderPlain(table, criterion, start, ranks);
            return;
        }
        keys.push_back({d, i});
    }
    // Index as the second key makes the unstable sort give the stable order.
    std::sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        return a.d < b.d || (a.d == b.d && a.index < b.index);
    });
    for (const Keyed &key : keys)
        ranks.push(key.index);
    ranks.flush();
}
