#pragma once

#include "entitytable.h"
#include "extent.h"

#include <cstdint>
#include <vector>

namespace preview {

// Float boxes rounded outwards: a view may draw a few more entities, never fewer.
struct FloatBox {
    float minX, minY, maxX, maxY;
};

// A uniform grid of the entities' boxes in drawing units, zoom-independent: each entity sits in
// the cell of its lower-left corner unless it is wider or taller than a cell (or has no finite
// box), in which case every view tests it.
class EntityIndex {
public:
    bool matches(const EntityTable &table) const
    {
        return &table == table_ && table.anzpoly == count_ && fingerprint(table) == fingerprint_;
    }

    void build(const EntityTable &table);

    const Bounds &bounds() const { return bounds_; }

    // Calls draw(i) for every entity whose box may reach the window, in table order.
    template <class Draw> void forEachIn(const Extent &window, const Draw &draw) const
    {
        const std::vector<std::int32_t> &order = collect(window);
        // The entries a view shows lie all over the table: each is fetched a few steps ahead,
        // its points once the entry is there.
        constexpr std::size_t entryAhead = 16, pointsAhead = 8;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k + entryAhead < order.size())
                __builtin_prefetch(&table_->polys[order[k + entryAhead]]);
            if (k + pointsAhead < order.size())
                __builtin_prefetch(table_->polys[order[k + pointsAhead]].psData);
            draw(order[k]);
        }
    }

    // The entities whose box may reach the window, in table order; the thread's own list.
    const std::vector<std::int32_t> &collect(const Extent &window) const;

private:
    static constexpr int maxCellsPerSide = 4096;

    void sizeGrid(const EntityTable &table);
    void fillCells(const EntityTable &table);
    static double typicalSize(const EntityTable &table);
    static std::uint64_t fingerprint(const EntityTable &table);

    // Monotonic in v, so a window's cells cover every entity cell that can reach it.
    int column(double v) const
    {
        const double c = std::floor((v - x0_) / sx_);
        return static_cast<int>(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, double(nx_ - 1)));
    }
    int row(double v) const
    {
        const double c = std::floor((v - y0_) / sy_);
        return static_cast<int>(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, double(ny_ - 1)));
    }
    std::int32_t cellIndex(int c, int r) const { return r * nx_ + c; }

    const EntityTable *table_ = nullptr;
    std::int32_t count_ = -1;
    std::uint64_t fingerprint_ = 0;
    Bounds bounds_;
    double x0_ = 0, y0_ = 0, sx_ = 1, sy_ = 1;
    int nx_ = 1, ny_ = 1;
    std::vector<std::int32_t> cellStart_, members_, wide_;
    std::vector<FloatBox> boxes_, wideBoxes_;
};

// The thread's own index, built anew when the table is not the one it was built for.
EntityIndex &entityIndex(const EntityTable &table);

} // namespace preview
