/*
 * Maps each entity of an order to pixels once and deals its lines and labels out to the bands they
 * reach. mapForBands() cuts the order into mapSlices slices, and a SliceMapper for each fills its
 * own row of shares, one cell a band, so that slices need no lock between them. They share only a
 * running total and an overflow flag, which ends the pass when the bands would hold too much.
 */
#include "bandshares.h"

#include "arcpointcache.h"
#include "bandthreads.h"
#include "labelwriter.h"

#include <atomic>
#include <bit>
#include <utility>

namespace preview {

std::vector<BandShare> &shareScratch(std::size_t count)
{
    // Only ever grows, so the list may be longer than count and still hold an earlier pass's lines
    // until SliceMapper clears them. A later call on the same thread hands out the same list.
    thread_local std::vector<BandShare> shares;
    if (shares.size() < count) shares.resize(count);
    return shares;
}

namespace {

// One slice's pass: its entities mapped, their lines and labels handed to the bands they reach.
class SliceMapper {
public:
    SliceMapper(const BandMapping &mapping, BandShare *row, ArcPointCache *arcs)
        : m_(mapping), row_(row), arcs_(arcs), clip_(mapping.area),
          count_(static_cast<int>(mapping.views.size()))
    {
        // The cells come from shareScratch() with their old contents; clearing keeps the capacity
        // for this pass.
        for (int k = 0; k < count_; ++k) {
            row_[k].lines.clear();
            row_[k].sideLines.clear();
            row_[k].labels.clear();
        }
    }

    // Lines and labels handed out since the last take.
    std::size_t unreported() const { return unreported_; }
    std::size_t takeUnreported() { return std::exchange(unreported_, 0); }

    void map(std::int32_t i)
    {
        const tpoly &p = m_.table.polys[i];
        Extent box;
        // Tested before the points are fetched, so an entity that reaches no band costs no arc
        // computation.
        if (!entityBox(p, box)) return;
        const std::uint32_t reach = reachOf(box);
        if (!reach) return;
        const Tmypoi *pts = drawnPoints(m_.table, i, arcs_, fresh_);
        const std::int32_t n = drawnCount(p);
        // Grows but never shrinks, so n, not its size, tells how many points are this entity's.
        if (mapped_.size() < static_cast<std::size_t>(n)) mapped_.resize(n);
        for (std::int32_t k = 0; k < n; ++k)
            mapped_[k] = m_.toPixel(pts[k]);
        for (std::int32_t k = 1; k < n; ++k)
            addLine(mapped_[k - 1], mapped_[k], reach);
        if (p.isclosed && n > 1) addLine(mapped_[n - 1], mapped_[0], reach);
        if (!m_.options.hideNumbers) addLabel(labelValue(m_.options, m_.table, i, p), reach);
    }

private:
    // The bands whose window the box reaches, one bit each.
    std::uint32_t reachOf(const Extent &box) const
    {
        // 32 bits are enough as bandCount() stops at maxBands, 32; more bands would need a wider
        // mask here and in addLine().
        std::uint32_t reach = 0;
        for (int k = 0; k < count_; ++k) {
            const BandView &v = m_.views[static_cast<std::size_t>(k)];
            if (!v.shown.isEmpty() && !v.window.misses(box)) reach |= 1u << k;
        }
        return reach;
    }

    [[gnu::always_inline]] void addLine(const Pixel &a, const Pixel &b, std::uint32_t reach)
    {
        if (!a.valid || !b.valid) return;
        std::uint32_t kept = 0;
        // Visits the set bits from the lowest: for reach 0b0110 it tests band 1, whose bit alone
        // is 0b0010, then band 2.
        for (std::uint32_t bits = reach; bits; bits &= bits - 1) {
            const BandView &v = m_.views[static_cast<std::size_t>(std::countr_zero(bits))];
            if (!v.show.misses(a, b)) kept |= bits & (0 - bits);
        }
        if (!kept) return;
        QLineF line;
        bool cut;
        // Clipped once for all bands, as the bounds are those of the whole area and not of a band.
        if (!clip_.line(a, b, line, cut)) return;
        // Unclipped ends, as a cut line never goes to the side image.
        for (; kept; kept &= kept - 1) {
            const int k = std::countr_zero(kept);
            const BandView &v = m_.views[static_cast<std::size_t>(k)];
            const bool onSide = v.side && !cut && v.sideRows.suits(a.y, b.y);
            (onSide ? row_[k].sideLines : row_[k].lines).push_back(line);
            // Counted once for each band that gets it, as each holds its own copy.
            ++unreported_;
        }
    }

    // At the first point; the rows alone, as LabelWriter::add() tests the whole label again
    // in its band.
    void addLabel(qint64 value, std::uint32_t reach)
    {
        int x, y;
        if (!labelCorner(mapped_[0], x, y)) return;
        for (; reach; reach &= reach - 1) {
            const int k = std::countr_zero(reach);
            const QRect &shown = m_.views[static_cast<std::size_t>(k)].shown;
            // Skips bands whose rows the label misses, with cullMargin to spare above and below.
            if (y - cullMargin > shown.bottom() || y + m_.labelHeight + cullMargin < shown.top())
                continue;
            row_[k].labels.push_back(BandLabel{x, y, value});
            ++unreported_;
        }
    }

    const BandMapping &m_;
    BandShare *row_;
    ArcPointCache *arcs_;
    ClipBounds clip_;
    int count_;
    std::size_t unreported_ = 0;
    Tmypoi fresh_[11];
    std::vector<Pixel> mapped_ = std::vector<Pixel>(11);
};

} // namespace

bool mapForBands(const BandMapping &mapping, const std::vector<std::int32_t> &order,
                 std::vector<std::unique_ptr<ArcPointCache>> *caches, BandShare *shares)
{
    const int count = static_cast<int>(mapping.views.size());
    const EntityTable &table = mapping.table;
    std::atomic<std::size_t> held{0};
    std::atomic<bool> overflow{false};
    runBands(mapSlices, [&](int c) {
        SliceMapper slice(mapping, shares + std::size_t(c) * count,
                          caches ? (*caches)[static_cast<std::size_t>(c)].get() : nullptr);
        // Multiplied before dividing, so that each slice ends where the next begins and none is
        // left over: 10 entities in 4 slices would split at 0, 2, 5, 7 and 10.
        const std::size_t from = order.size() * std::size_t(c) / mapSlices;
        const std::size_t to = order.size() * std::size_t(c + 1) / mapSlices;
        constexpr std::size_t entryAhead = 16, pointsAhead = 8;
        for (std::size_t j = from; j < to; ++j) {
            // The entry is fetched further ahead than its points, as their address is read from
            // the entry.
            if (j + entryAhead < to) __builtin_prefetch(&table.polys[order[j + entryAhead]]);
            if (j + pointsAhead < to)
                __builtin_prefetch(table.polys[order[j + pointsAhead]].psData);
            slice.map(order[j]);
            // Reported in batches of 1024 or more, to touch the shared total seldom. A slice's
            // last batch may go uncounted, so maxShared can be passed by up to 1023 for each
            // slice.
            if (slice.unreported() < 1024) continue;
            const std::size_t added = slice.takeUnreported();
            if (held.fetch_add(added, std::memory_order_relaxed) + added > maxShared)
                overflow.store(true, std::memory_order_relaxed);
            // Also stops a slice when another one has overflowed, at its next full batch.
            if (overflow.load(std::memory_order_relaxed)) return;
        }
    });
    if (!overflow.load(std::memory_order_relaxed)) return true;
    const std::size_t cells = std::size_t(mapSlices) * mapping.views.size();
    // A stopped pass leaves the shares incomplete, so they are replaced by empty ones and the
    // caller has to do without them.
    for (std::size_t k = 0; k < cells; ++k)
        shares[k] = BandShare();
    return false;
}

} // namespace preview
