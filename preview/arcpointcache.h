#pragma once

#include "arcpoints.h"
#include "entitytable.h"
#include "extent.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace preview {

// Arc points cost eleven sines and cosines; the recipe kept beside them tells when they are stale.
// Open addressing over a flat list, as a view asks for each of its arcs once a redraw.
class ArcPointCache {
public:
    explicit ArcPointCache(std::size_t maxEntries)
        : maxEntries_(maxEntries), bits_(std::bit_width(std::max<std::size_t>(maxEntries, 1)) + 1)
    {
    }

    const Tmypoi *points(const EntityTable &table, std::int32_t i)
    {
        if (&table != table_ || entries_.size() >= maxEntries_ || slots_.empty()) {
            entries_.clear();
            slots_.assign(std::size_t(1) << bits_, -1);
            table_ = &table;
        }
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = (static_cast<std::uint32_t>(i) * 0x9e3779b1u) >> (32 - bits_);
        while (slots_[at] >= 0 && entries_[static_cast<std::size_t>(slots_[at])].index != i)
            at = (at + 1) & mask;
        if (slots_[at] < 0) {
            slots_[at] = static_cast<std::int32_t>(entries_.size());
            entries_.emplace_back().index = i;
        }
        const tpoly &p = table.polys[i];
        Entry &e = entries_[static_cast<std::size_t>(slots_[at])];
        if (!e.filled || std::memcmp(e.recipe, p.psData, sizeof e.recipe) != 0) {
            std::memcpy(e.recipe, p.psData, sizeof e.recipe);
            arcPoints(arcRecipeOf(p), e.points);
            e.filled = true;
        }
        return e.points;
    }

private:
    struct Entry {
        Tmypoi recipe[2];
        Tmypoi points[11];
        std::int32_t index = -1;
        bool filled = false;
    };
    std::size_t maxEntries_;
    int bits_; // at least twice as many slots as entries
    const EntityTable *table_ = nullptr;
    std::vector<Entry> entries_;
    std::vector<std::int32_t> slots_;
};

// The thread's own cache, about 45 MB at most; a larger drawing recomputes what falls out.
ArcPointCache &arcCache();

// One cache a band, whichever thread draws it, so that a redraw finds the band's arcs again;
// the caller's own, as bands of one call never run at once. Together as large as arcCache().
std::vector<std::unique_ptr<ArcPointCache>> &bandArcCaches(int count);

// The points entity i draws: its own, or for an ARC or CIRCLE those of `arcs`, or computed
// into `fresh` without a cache.
inline const Tmypoi *drawnPoints(const EntityTable &table, std::int32_t i, ArcPointCache *arcs,
                                 Tmypoi (&fresh)[11])
{
    const tpoly &p = table.polys[i];
    if (!isArc(p)) return p.psData;
    if (arcs) return arcs->points(table, i);
    arcPoints(arcRecipeOf(p), fresh);
    return fresh;
}

} // namespace preview
