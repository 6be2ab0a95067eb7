#pragma once

#include "arcpoints.h"
#include "entitytable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace preview {

inline constexpr double inf = std::numeric_limits<double>::infinity();

// Round yields a 64-bit integer, so coordinates are held to the largest doubles inside that range.
inline constexpr double coordLimit = 9223372036854774784.0; // 2^63 - 1024

static_assert(std::numeric_limits<long double>::digits == 64, "needs 80-bit extended precision");

// Halves to even like nearbyintl, without the call: a sum in [2^63, 2^64) has no fraction bits.
inline long double roundHalfEven(long double v)
{
    constexpr long double whole = 0x1p63L;
    if (!(std::fabs(v) < whole)) return v;
    return v >= 0 ? (v + whole) - whole : (v - whole) + whole;
}

inline bool isArc(const tpoly &p)
{
    return p.kind == EntityKind::Arc || p.kind == EntityKind::Circle;
}

// Points stored as they are: every kind but ARC and CIRCLE.
inline std::int32_t storedCount(const tpoly &p)
{
    return p.psData && p.anzp > 0 ? p.anzp : 0;
}

// Extremes of the unrounded coordinates; points with a NaN coordinate have no place.
struct Extent {
    double minX = inf, maxX = -inf, minY = inf, maxY = -inf;

    bool empty() const { return !(minX <= maxX); }
    void add(double x, double y)
    {
        if (std::isnan(x) || std::isnan(y)) return;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    void add(const Tmypoi *pts, std::int32_t n)
    {
        for (std::int32_t k = 0; k < n; ++k)
            add(pts[k].x, pts[k].y);
    }
    // Also false when either holds a NaN.
    bool contains(const Extent &o) const
    {
        return o.minX >= minX && o.maxX <= maxX && o.minY >= minY && o.maxY <= maxY;
    }
    // The cull's test of a box against this window; a NaN side misses nothing.
    bool misses(const Extent &box) const
    {
        return box.maxX < minX || box.minX > maxX || box.maxY < minY || box.minY > maxY;
    }
    bool hasNaN() const
    {
        return std::isnan(minX) || std::isnan(maxX) || std::isnan(minY) || std::isnan(maxY);
    }
};

// Holds all eleven points of an ARC or CIRCLE without computing them; the slack covers cos and sin.
inline Extent arcBox(const tpoly &p)
{
    const ArcRecipe recipe = arcRecipeOf(p);
    const Tmypoi &c = recipe.centre;
    const long double r = std::fabs(static_cast<long double>(recipe.radius));
    const long double sx = (std::fabs(static_cast<long double>(c.x)) + r) * 0x1p-50L;
    const long double sy = (std::fabs(static_cast<long double>(c.y)) + r) * 0x1p-50L;
    Extent box;
    box.minX = static_cast<double>(c.x - r - sx);
    box.maxX = static_cast<double>(c.x + r + sx);
    box.minY = static_cast<double>(c.y - r - sy);
    box.maxY = static_cast<double>(c.y + r + sy);
    return box;
}

// The entity's box as the cull sees it; false when it draws nothing at all.
inline bool entityBox(const tpoly &p, Extent &box)
{
    if (isArc(p)) {
        if (!p.psData) return false;
        box = arcBox(p);
        return true;
    }
    const std::int32_t n = storedCount(p);
    if (n == 0) return false;
    box = Extent();
    box.add(p.psData, n);
    return true;
}

// How many points the entity draws: eleven for an ARC or CIRCLE with a recipe.
inline std::int32_t drawnCount(const tpoly &p)
{
    return isArc(p) ? (p.psData ? 11 : 0) : storedCount(p);
}

// The rounded extremes of every point the picture holds; 0..10 both ways when there is none.
struct Bounds {
    double minX = 0, maxX = 10, minY = 0, maxY = 10;
};

Bounds tableBounds(const EntityTable &table);

} // namespace preview
