/*
 * Answers nearest-point queries over points that share one height, using a uniform grid in x and
 * y. The build step sizes the cells from the extent, then counting-sorts the points so that each
 * cell owns one contiguous run of slots, bounded by neighbouring entries of start_. It returns
 * false for input it won't index, so check the result before querying. A query scans the cell of
 * its own position, then square rings of cells around it, until no remaining cell can improve the
 * answer or its cell budget runs out.
 */
#include "pointgrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Points a cell on average, and how crowded the cells may be: the sum of the squares of
// their counts, against the points, bounds what the queries scan.
constexpr double pointsPerCell = 2;
// An even two points a cell sums to 2n, far below the limit. All n points in one cell sum to n *
// n, which passes only up to n = 16.
constexpr double crowdLimit = 16;

// Squared distance from (x, y) to the rectangle [x0, x1] x [y0, y1].
double toRectangle(double x, double y, double x0, double x1, double y0, double y1)
{
    // At most one of the two differences is positive, and a point between the edges gives 0. For x
    // = 7 and [2, 5] the result is max(-5, 0, 2) = 2.
    const double dx = std::max({x0 - x, 0.0, x - x1});
    const double dy = std::max({y0 - y, 0.0, y - y1});
    return dx * dx + dy * dy;
}

} // namespace

std::int64_t PointGrid::cellX(double x) const
{
    // The point at the maximum x divides out to about nx_, one past the last column, so the clamp
    // pulls it back. Queries outside the extent land in the nearest edge column.
    const double c = std::floor((x - minX_) / cellW_);
    return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(nx_ - 1)));
}

std::int64_t PointGrid::cellY(double y) const
{
    const double c = std::floor((y - minY_) / cellH_);
    return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(ny_ - 1)));
}

bool PointGrid::build(std::span<const Point3> pts)
{
    const std::size_t n = pts.size();
    if (n == 0 || n >= std::numeric_limits<std::uint32_t>::max() / 4) return false;
    double maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    minX_ = HUGE_VAL, minY_ = HUGE_VAL;
    z_ = pts[0].z;
    for (const Point3 &p : pts) {
        // Written as a negated equality so that a NaN height is refused too.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(p.z == z_)) return false;
        minX_ = std::min(minX_, p.x), maxX = std::max(maxX, p.x);
        minY_ = std::min(minY_, p.y), maxY = std::max(maxY, p.y);
    }
    const double w = maxX - minX_, h = maxY - minY_;
    // Two finite coordinates can still lie so far apart that their difference overflows.
    if (!std::isfinite(w) || !std::isfinite(h)) return false;
    // About pointsPerCell points a cell, the cells as near square as the extent allows.
    const double cells = std::max(1.0, std::floor(static_cast<double>(n) / pointsPerCell));
    double across = 1, up = 1;
    if (w > 0 && h > 0) {
        // With 200 points over 40 by 10, cells is 100, across is sqrt(400) = 20 and up is 5,
        // giving cells of 2 by 2.
        across = std::clamp(std::round(std::sqrt(cells * w / h)), 1.0, cells);
        up = std::clamp(std::round(cells / across), 1.0, cells);
    } else if (w > 0) {
        across = cells;
    } else if (h > 0) {
        up = cells;
    }
    nx_ = static_cast<std::int64_t>(across), ny_ = static_cast<std::int64_t>(up);
    // A zero extent gets width 1 to avoid dividing by zero; every point then falls in column 0.
    cellW_ = w > 0 ? w / across : 1;
    cellH_ = h > 0 ? h / up : 1;
    // Rounding may place a point a little outside its cell's edges as computed here, by
    // a few units in the last place of the extent and of the coordinates.
    const double far =
        std::max({std::fabs(minX_), std::fabs(maxX), std::fabs(minY_), std::fabs(maxY)});
    slack_ = 1e-12 * (std::max(w, h) + far);

    const auto cellCount = static_cast<std::size_t>(nx_ * ny_);
    std::vector<std::uint32_t> cellOf(n);
    start_.assign(cellCount + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        cellOf[i] = static_cast<std::uint32_t>(cellY(pts[i].y) * nx_ + cellX(pts[i].x));
        // Counts go one place up so that the running sum below turns them into run starts: counts
        // 2, 0, 3 become 0, 2, 2, 5.
        ++start_[cellOf[i] + 1];
    }
    double crowd = 0;
    for (std::size_t c = 1; c <= cellCount; ++c) {
        // Must come before the sum on the next line, while start_[c] is still a plain count.
        crowd += static_cast<double>(start_[c]) * static_cast<double>(start_[c]);
        start_[c] += start_[c - 1];
    }
    if (crowd > crowdLimit * static_cast<double>(n)) {
        start_ = {};
        return false;
    }
    index_.resize(n);
    points_.resize(n);
    // The next free slot of each cell, kept in a copy because start_ must go on marking where the
    // runs begin.
    std::vector<std::uint32_t> at(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t to = at[cellOf[i]]++;
        index_[to] = static_cast<std::uint32_t>(i);
        points_[to] = pts[i];
    }
    return true;
}

// Fills found and dist, which need room for want entries, in ascending order of squared distance
// and then index. The count returned is below want when the grid holds fewer points.
std::size_t PointGrid::nearest(const Point3 &q, std::size_t want, std::uint32_t *found,
                               double *dist, std::size_t mostCells) const
{
    if (want == 0 || start_.empty()) return 0;
    std::size_t count = 0, scanned = 0;
    auto offer = [&](std::size_t slot) {
        const Point3 &p = points_[slot];
        const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const double d = dx * dx + dy * dy + dz * dz;
        const std::uint32_t i = index_[slot];
        // Ties go to the lower index, so the result doesn't depend on the order in which cells are
        // scanned.
        if (count == want && !(d < dist[want - 1] || (d == dist[want - 1] && i < found[want - 1])))
            return;
        // Once the list is full, the insertion starts at the last place and so drops the worst
        // entry.
        std::size_t k = count < want ? count++ : want - 1;
        for (; k > 0 && (dist[k - 1] > d || (dist[k - 1] == d && found[k - 1] > i)); --k) {
            dist[k] = dist[k - 1];
            found[k] = found[k - 1];
        }
        dist[k] = d;
        found[k] = i;
    };
    auto scan = [&](std::int64_t x, std::int64_t y) {
        ++scanned;
        const auto cell = static_cast<std::size_t>(y * nx_ + x);
        for (std::uint32_t s = start_[cell]; s < start_[cell + 1]; ++s)
            offer(s);
    };
    const std::int64_t cx = cellX(q.x), cy = cellY(q.y);
    const double gridX1 = minX_ + static_cast<double>(nx_) * cellW_;
    const double gridY1 = minY_ + static_cast<double>(ny_) * cellH_;
    for (std::int64_t r = 0;; ++r) {
        if (r > 0) {
            // The cells of ring r and beyond lie outside the block of the rings within, in
            // up to four strips of the grid: the nearest of them bounds what is left.
            const std::int64_t x0 = cx - r + 1, x1 = cx + r - 1, y0 = cy - r + 1, y1 = cy + r - 1;
            double bound = HUGE_VAL;
            // With cx = 5 and r = 2 the block covers columns 4 to 6, so the left strip is columns
            // 0 to 3 and ends at minX_ + 4 * cellW_.
            if (x0 > 0)
                bound = std::min(bound, toRectangle(q.x, q.y, minX_,
                                                    minX_ + static_cast<double>(x0) * cellW_, minY_,
                                                    gridY1));
            if (x1 < nx_ - 1)
                bound = std::min(bound,
                                 toRectangle(q.x, q.y, minX_ + static_cast<double>(x1 + 1) * cellW_,
                                             gridX1, minY_, gridY1));
            if (y0 > 0)
                bound = std::min(bound, toRectangle(q.x, q.y, minX_, gridX1, minY_,
                                                    minY_ + static_cast<double>(y0) * cellH_));
            if (y1 < ny_ - 1)
                bound = std::min(bound,
                                 toRectangle(q.x, q.y, minX_, gridX1,
                                             minY_ + static_cast<double>(y1 + 1) * cellH_, gridY1));
            if (bound == HUGE_VAL) break; // no cell left
            const double reach = std::max(0.0, std::sqrt(bound) * (1 - 1e-12) - slack_);
            // Strictly greater, because a point at exactly the worst distance kept may still win
            // by its lower index.
            if (count == want && reach * reach > dist[want - 1]) break;
            // Tested only between rings, so a ring once begun is finished even if it exceeds
            // mostCells, and the home cell is scanned even when mostCells is 0.
            if (scanned > mostCells) return gaveUp;
        }
        if (r == 0) {
            scan(cx, cy);
            continue;
        }
        const std::int64_t left = std::max<std::int64_t>(0, cx - r);
        const std::int64_t right = std::min<std::int64_t>(nx_ - 1, cx + r);
        if (cy - r >= 0)
            for (std::int64_t x = left; x <= right; ++x)
                scan(x, cy - r);
        if (cy + r < ny_)
            for (std::int64_t x = left; x <= right; ++x)
                scan(x, cy + r);
        // The rows above already took the corners. Leaving them out here keeps a cell from being
        // scanned twice, which would list its points twice. Ring 1 is 3 + 3 + 2 = 8 cells.
        const std::int64_t low = std::max<std::int64_t>(0, cy - r + 1);
        const std::int64_t high = std::min<std::int64_t>(ny_ - 1, cy + r - 1);
        for (std::int64_t y = low; y <= high; ++y) {
            if (cx - r >= 0) scan(cx - r, y);
            if (cx + r < nx_) scan(cx + r, y);
        }
    }
    return count;
}
