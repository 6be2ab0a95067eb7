#include "containment.h"

#include "helperthread.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct Box {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    void add(const Tmypoi &p)
    {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Strictly inside: a point on an outline's box cannot lie strictly inside it.
    bool strictlyHolds(const Box &o) const
    {
        return o.minX > minX && o.maxX < maxX && o.minY > minY && o.maxY < maxY;
    }
};

// The sign of the turn a -> b -> q, from differences and products in extended precision.
int turn(const Tmypoi &a, const Tmypoi &b, const Tmypoi &q)
{
    const long double abx = static_cast<long double>(b.x) - a.x;
    const long double aby = static_cast<long double>(b.y) - a.y;
    const long double aqx = static_cast<long double>(q.x) - a.x;
    const long double aqy = static_cast<long double>(q.y) - a.y;
    const long double cross = abx * aqy - aby * aqx;
    return (cross > 0) - (cross < 0);
}

bool finite(const Tmypoi &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

bool strictlyInside(const Tmypoi &q, std::span<const Tmypoi> pts)
{
    const std::size_t n = pts.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Tmypoi &a = pts[j], &b = pts[i];
        const int t = turn(a, b, q);
        // On the outline: on the line through the side and within its box.
        if (t == 0 && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x) &&
            q.y >= std::min(a.y, b.y) && q.y <= std::max(a.y, b.y))
            return false;
        // A side that crosses the ray to the right of q; half-open in y, so that a
        // vertex on the ray counts once.
        if ((a.y <= q.y) != (b.y <= q.y)) {
            const bool upward = b.y > a.y;
            if ((upward && t > 0) || (!upward && t < 0)) inside = !inside;
        }
    }
    return inside;
}

bool isContour(const tpoly &p)
{
    return p.kind == EntityKind::Circle ||
           (p.isclosed && (p.kind == EntityKind::Polyline || p.kind == EntityKind::LwPolyline));
}

Containment findContainment(const EntityTable &table, std::span<const std::int32_t> members)
{
    const std::size_t m = members.size();
    Containment result;
    result.start.assign(m + 1, 0);
    result.innerCount.assign(m, 0);

    // An entry's points and box; false for an entry without points or with a point
    // that is not finite, through which no outline can be drawn.
    auto pointsOf = [&](std::size_t k, PointList &pts, Box &box) {
        pts = PointList(table.polys[members[k]]);
        box = Box{};
        if (pts.empty()) return false;
        bool ok = true;
        for (const Tmypoi &pt : pts) {
            ok = ok && finite(pt);
            box.add(pt);
        }
        return ok;
    };
    // The contours' outlines, kept: each is tested against many entries.
    std::vector<std::int32_t> contours;
    std::vector<Box> boxes;
    std::vector<std::size_t> outlineStart{0};
    std::vector<Tmypoi> outlines;
    Box all;
    for (std::size_t k = 0; k < m; ++k) {
        const tpoly &p = table.polys[members[k]];
        if (!isContour(p)) continue;
        PointList pts;
        Box box;
        if (!pointsOf(k, pts, box) || pts.size() < 3) continue;
        contours.push_back(static_cast<std::int32_t>(k));
        boxes.push_back(box);
        outlines.insert(outlines.end(), pts.begin(), pts.end());
        outlineStart.push_back(outlines.size());
        all.minX = std::min(all.minX, box.minX), all.maxX = std::max(all.maxX, box.maxX);
        all.minY = std::min(all.minY, box.minY), all.maxY = std::max(all.maxY, box.maxY);
    }
    if (contours.empty()) return result;

    // A grid of about one contour per cell over the contours' extent; each contour is
    // listed in every cell its box touches, and an entry asks the cell of its first point.
    const auto side = static_cast<std::int64_t>(
        std::clamp(std::sqrt(static_cast<double>(contours.size())), 1.0, 2048.0));
    const double width = all.maxX - all.minX, height = all.maxY - all.minY;
    auto cellOf = [&](double v, double lo, double extent) -> std::int64_t {
        if (!(extent > 0)) return 0;
        const double c = std::floor((v - lo) / extent * static_cast<double>(side));
        return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(side - 1)));
    };
    auto cellsOf = [&](const Box &b, auto &&onCell) {
        const std::int64_t x0 = cellOf(b.minX, all.minX, width),
                           x1 = cellOf(b.maxX, all.minX, width);
        const std::int64_t y0 = cellOf(b.minY, all.minY, height);
        const std::int64_t y1 = cellOf(b.maxY, all.minY, height);
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x)
                onCell(static_cast<std::size_t>(y * side + x));
    };
    std::vector<std::int64_t> cellStart(static_cast<std::size_t>(side * side) + 1, 0);
    for (const Box &box : boxes)
        cellsOf(box, [&](std::size_t cell) { ++cellStart[cell + 1]; });
    for (std::size_t cell = 1; cell < cellStart.size(); ++cell)
        cellStart[cell] += cellStart[cell - 1];
    std::vector<std::int32_t> cellItems(static_cast<std::size_t>(cellStart.back()));
    {
        std::vector<std::int64_t> at(cellStart.begin(), cellStart.end() - 1);
        for (std::size_t n = 0; n < boxes.size(); ++n)
            cellsOf(boxes[n], [&](std::size_t cell) {
                cellItems[static_cast<std::size_t>(at[cell]++)] = static_cast<std::int32_t>(n);
            });
    }

    // Each half of the entries on a core of its own, then joined in order.
    struct Found {
        std::vector<std::int32_t> count;      // per entry of the half
        std::vector<std::int32_t> containers; // in entry order
    } found[2];
    auto search = [&](int half) {
        const std::size_t from = half * m / 2, to = (half + 1) * m / 2;
        Found &f = found[half];
        f.count.assign(to - from, 0);
        PointList mine;
        Box box;
        for (std::size_t k = from; k < to; ++k) {
            if (!pointsOf(k, mine, box)) continue;
            const std::size_t cell = static_cast<std::size_t>(
                cellOf(mine[0].y, all.minY, height) * side + cellOf(mine[0].x, all.minX, width));
            for (std::int64_t i = cellStart[cell]; i < cellStart[cell + 1]; ++i) {
                const auto n = static_cast<std::size_t>(cellItems[static_cast<std::size_t>(i)]);
                const auto c = static_cast<std::size_t>(contours[n]);
                if (c == k || !boxes[n].strictlyHolds(box)) continue;
                const std::span<const Tmypoi> polygon(outlines.data() + outlineStart[n],
                                                      outlines.data() + outlineStart[n + 1]);
                bool inside = true;
                for (std::int32_t p = 0; p < mine.size() && inside; ++p)
                    inside = strictlyInside(mine[p], polygon);
                if (!inside) continue;
                f.containers.push_back(static_cast<std::int32_t>(c));
                ++f.count[k - from];
            }
        }
    };
    runBoth(
        m >= 4096, [&] { search(0); }, [&] { search(1); });
    result.containers.reserve(found[0].containers.size() + found[1].containers.size());
    std::size_t k = 0;
    for (const Found &f : found) {
        for (std::int32_t n : f.count) {
            result.start[k + 1] = result.start[k] + n;
            ++k;
        }
        result.containers.insert(result.containers.end(), f.containers.begin(), f.containers.end());
    }
    for (std::int32_t c : result.containers)
        ++result.innerCount[static_cast<std::size_t>(c)];
    return result;
}
