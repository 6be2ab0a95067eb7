#include "extent.h"

#include "arcpointcache.h"

#include <vector>

namespace preview {

namespace {

double roundCoord(double v)
{
    return std::clamp(static_cast<double>(roundHalfEven(v)), -coordLimit, coordLimit);
}

} // namespace

// Round is monotonic, so the extremes of the rounded points are the rounded extremes.
Bounds tableBounds(const EntityTable &table)
{
    Extent e;
    // An arc inside the span so far cannot widen it; the others wait until the rest is known.
    std::vector<std::int32_t> arcs;
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const tpoly &p = table.polys[i];
        if (!isArc(p))
            e.add(p.psData, storedCount(p));
        else if (p.psData && (e.empty() || !e.contains(arcBox(p))))
            arcs.push_back(i);
    }
    for (std::int32_t i : arcs) {
        if (!e.empty() && e.contains(arcBox(table.polys[i]))) continue;
        e.add(arcCache().points(table, i), 11);
    }
    // The curves left in place are part of the picture too.
    const CutJob &job = table.job;
    if (!job.points.empty()) e.add(job.points.data(), static_cast<std::int32_t>(job.points.size()));
    Bounds b;
    if (e.empty()) return b;
    b.minX = roundCoord(e.minX);
    b.maxX = roundCoord(e.maxX);
    b.minY = roundCoord(e.minY);
    b.maxY = roundCoord(e.maxY);
    return b;
}

} // namespace preview
