/*
 * Finds the entities whose boxes may reach a window without testing the whole table. build() takes
 * the bounds, sizes a uniform grid from them and sorts the entities into its cells, in that order,
 * as each step uses the one before. collect() marks hits as bits and reads them back in ascending
 * order, which restores table order. The index, the marks and the result list are thread-local, so
 * threads need no locks, but a list lasts only until the same thread's next collect().
 */
#include "entityindex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace preview {

namespace {

// The cast rounds to nearest and may land above v: 0.1 becomes about 0.1000000015, so the next
// float down is returned. Without that step a box could shrink and an entity at the window's edge
// be lost.
float floatBelow(double v)
{
    const float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float floatAbove(double v)
{
    const float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// The entries a view draws, in table order; each thread its own.
std::vector<std::int32_t> &orderScratch()
{
    thread_local std::vector<std::int32_t> order;
    return order;
}

// Where the view marks what it draws: each thread its own, so that threads share the index.
std::vector<std::uint64_t> &markScratch(std::size_t words)
{
    thread_local std::vector<std::uint64_t> marks;
    // A buffer of the right size is reused unwiped, because collect() zeroes each word as it reads
    // it.
    if (marks.size() != words) marks.assign(words, 0);
    return marks;
}

} // namespace

void EntityIndex::build(const EntityTable &table)
{
    table_ = &table;
    count_ = table.anzpoly;
    fingerprint_ = fingerprint(table);
    bounds_ = tableBounds(table);
    cellStart_.clear();
    members_.clear();
    boxes_.clear();
    wide_.clear();
    wideBoxes_.clear();
    sizeGrid(table);
    fillCells(table);
}

void EntityIndex::sizeGrid(const EntityTable &table)
{
    const std::size_t n = static_cast<std::size_t>(std::max(0, count_));
    x0_ = bounds_.minX;
    y0_ = bounds_.minY;
    // At least 1, so that a drawing with no width or height still gives cells of positive size to
    // divide by.
    const double w = std::max(bounds_.maxX - bounds_.minX, 1.0);
    const double h = std::max(bounds_.maxY - bounds_.minY, 1.0);
    // About four entities a cell, but no smaller than most entities, which would make them
    // wide.
    const double side =
        std::max(std::sqrt(w * h * 4 / static_cast<double>(std::max<std::size_t>(n, 1))),
                 typicalSize(table));
    // For 10000 entities on 1000 by 1000 units, side is sqrt(1000000 * 4 / 10000) = 20, giving 50
    // by 50 cells; a typical size of 25 would make it 40 by 40.
    nx_ = static_cast<int>(std::clamp(std::ceil(w / side), 1.0, double(maxCellsPerSide)));
    ny_ = static_cast<int>(std::clamp(std::ceil(h / side), 1.0, double(maxCellsPerSide)));
    sx_ = w / nx_;
    sy_ = h / ny_;
}

void EntityIndex::fillCells(const EntityTable &table)
{
    const std::size_t n = static_cast<std::size_t>(std::max(0, count_));
    // Holds the cell, -1 for a wide entity or -2 for one that draws nothing; the second pass skips
    // both negatives.
    std::vector<std::int32_t> cellOf(n, -1);
    std::vector<FloatBox> all(n);
    cellStart_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
    for (std::int32_t i = 0; i < count_; ++i) {
        Extent e;
        if (!entityBox(table.polys[i], e)) {
            cellOf[i] = -2;
            continue;
        }
        const FloatBox f{floatBelow(e.minX), floatBelow(e.minY), floatAbove(e.maxX),
                         floatAbove(e.maxY)};
        all[i] = f;
        const bool finite = std::isfinite(f.minX) && std::isfinite(f.minY) &&
                            std::isfinite(f.maxX) && std::isfinite(f.maxY);
        // The finite test is needed apart from the size test, since a NaN side would pass the
        // comparisons and land in some arbitrary cell.
        if (!finite || double(f.maxX) - f.minX > sx_ || double(f.maxY) - f.minY > sy_) {
            wide_.push_back(i);
            wideBoxes_.push_back(f);
            continue;
        }
        const std::int32_t c = cellIndex(column(f.minX), row(f.minY));
        cellOf[i] = c;
        // Counting one slot ahead lets the running sum turn counts into starts: cells holding 2, 0
        // and 3 entities give 0, 2, 2, 5.
        ++cellStart_[static_cast<std::size_t>(c) + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c)
        cellStart_[c] += cellStart_[c - 1];
    members_.resize(cellStart_.back());
    boxes_.resize(cellStart_.back());
    // The next free place in each cell. The last entry of cellStart_ is the total and belongs to
    // no cell.
    std::vector<std::int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::int32_t i = 0; i < count_; ++i) {
        if (cellOf[i] < 0) continue;
        const std::int32_t at = fill[static_cast<std::size_t>(cellOf[i])]++;
        members_[static_cast<std::size_t>(at)] = i;
        boxes_[static_cast<std::size_t>(at)] = all[i];
    }
}

const std::vector<std::int32_t> &EntityIndex::collect(const Extent &window) const
{
    std::vector<std::uint64_t> &marks =
        markScratch((static_cast<std::size_t>(std::max(0, count_)) + 63) / 64);
    auto reaches = [&](const FloatBox &b) {
        // Written as a negation so that a NaN side excludes nothing.
        return !(b.maxX < window.minX || b.minX > window.maxX || b.maxY < window.minY ||
                 b.minY > window.maxY);
    };
    auto mark = [&](std::int32_t i) { marks[std::size_t(i) >> 6] |= 1ull << (i & 63); };
    // Cells left of and below the window may hold entities that reach into it.
    const int c0 = std::max(0, column(window.minX) - 2), c1 = column(window.maxX);
    // A grid entity is at most one cell tall, so one row back would do in exact arithmetic; the
    // second is slack for rounding. The columns work the same way.
    const int r0 = std::max(0, row(window.minY) - 2), r1 = row(window.maxY);
    for (int r = r0; r <= r1; ++r) {
        // Neighbouring cells of a row lie one after another in members_, so a single run covers
        // columns c0 to c1.
        for (std::int32_t k = cellStart_[cellIndex(c0, r)]; k < cellStart_[cellIndex(c1, r) + 1];
             ++k)
            if (reaches(boxes_[std::size_t(k)])) mark(members_[std::size_t(k)]);
    }
    for (std::size_t k = 0; k < wide_.size(); ++k)
        if (reaches(wideBoxes_[k])) mark(wide_[k]);
    std::vector<std::int32_t> &order = orderScratch();
    order.clear();
    for (std::size_t word = 0; word < marks.size(); ++word) {
        std::uint64_t bits = marks[word];
        if (!bits) continue;
        marks[word] = 0;
        do {
            order.push_back(
                static_cast<std::int32_t>(word * 64 + std::size_t(std::countr_zero(bits))));
            // Drops the lowest set bit. In word 1, bits 2 and 4 yield entities 66 and 68.
            bits &= bits - 1;
        } while (bits);
    }
    return order;
}

// The size that 95 % of a sample of the entities do not exceed.
double EntityIndex::typicalSize(const EntityTable &table)
{
    std::vector<double> sizes;
    const std::int32_t step = std::max<std::int32_t>(1, table.anzpoly / 4096);
    for (std::int32_t i = 0; i < table.anzpoly; i += step) {
        Extent e;
        if (!entityBox(table.polys[i], e)) continue;
        const double size = std::max(e.maxX - e.minX, e.maxY - e.minY);
        // A NaN would break the ordering that nth_element needs, and an infinite size would spoil
        // the cell side.
        if (std::isfinite(size)) sizes.push_back(size);
    }
    // With 0, the area rule in sizeGrid() decides alone.
    if (sizes.empty()) return 0;
    auto at = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() * 95 / 100);
    std::nth_element(sizes.begin(), at, sizes.end());
    return *at;
}

// A sample of the entries tells a new table in the same place with as many entries.
std::uint64_t EntityIndex::fingerprint(const EntityTable &table)
{
    std::uint64_t h = 1469598103934665603u;
    auto mix = [&](const void *data, std::size_t size) {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (std::size_t k = 0; k < size; ++k)
            h = (h ^ bytes[k]) * 1099511628211u;
    };
    const std::int32_t n = table.anzpoly;
    const std::int32_t step = std::max<std::int32_t>(1, n / 64);
    // Tables under 128 entries are hashed entry by entry; with 1000 the step is 15, so 67 are
    // read.
    for (std::int32_t i = 0; i < n; i += step) {
        const tpoly &p = table.polys[i];
        mix(&p.psData, sizeof p.psData);
        mix(&p.anzp, sizeof p.anzp);
        if (p.psData && p.anzp > 0) mix(p.psData, sizeof(Tmypoi));
    }
    // The curves left in place widen the bounds.
    const std::vector<Tmypoi> &fixed = table.job.points;
    const std::size_t points = fixed.size();
    mix(&points, sizeof points);
    if (points > 0) {
        const Tmypoi *data = fixed.data();
        mix(&data, sizeof data);
        mix(data, sizeof(Tmypoi));
        mix(&fixed.back(), sizeof(Tmypoi));
    }
    return h;
}

EntityIndex &entityIndex(const EntityTable &table)
{
    // A call with another table on the same thread rebuilds this same object, so a reference kept
    // from before then describes the new table.
    thread_local EntityIndex index;
    if (!index.matches(table)) index.build(table);
    return index;
}

} // namespace preview
