#include "containment.h"

#include "arcpoints.h"
#include "chunkpool.h"
#include "helperthread.h"
#include "largepages.h"

#include <algorithm>
#include <atomic>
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
    void add(const Box &o)
    {
        minX = std::min(minX, o.minX), maxX = std::max(maxX, o.maxX);
        minY = std::min(minY, o.minY), maxY = std::max(maxY, o.maxY);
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

// The sign turn() gives, from double precision wherever its rounding cannot change the
// sign, which is nearly everywhere: the eight x87 steps of turn() and their trips through
// memory took most of the outline tests' time. Five roundings of 2^-53 each bound the
// error by 6e-16 of the products' sum, and turn()'s own by 3e-19 of it; the margin is
// wider still, with room for underflow. A product that overflows makes cross and the
// bound infinite or not a number, and so asks turn() too.
int turnFast(const Tmypoi &a, const Tmypoi &b, const Tmypoi &q)
{
    const double l = (b.x - a.x) * (q.y - a.y), r = (b.y - a.y) * (q.x - a.x);
    const double cross = l - r;
    const double bound = 4e-15 * (std::fabs(l) + std::fabs(r)) + 1e-300;
    if (cross > bound) return 1;
    if (cross < -bound) return -1;
    return turn(a, b, q);
}

// A CIRCLE's outline is the decagon through its points: what lies well within the
// decagon's inner circle is inside, what lies beyond its outer circle is not, and only
// the ring between needs the exact test.
struct Round {
    enum Verdict { Inside, Outside, Unsure };
    bool circle = false;
    double cx = 0, cy = 0, inner = 0, outer = 0; // squared radii with margins

    Verdict verdict(const Tmypoi &q) const
    {
        if (!circle) return Unsure;
        const double dx = q.x - cx, dy = q.y - cy, d = dx * dx + dy * dy;
        return d < inner ? Inside : d > outer ? Outside : Unsure;
    }
};

Round roundOf(const tpoly &p)
{
    Round r;
    if (p.kind != EntityKind::Circle || !p.psData) return r;
    const ArcRecipe recipe = arcRecipeOf(p);
    const double radius = std::fabs(recipe.radius);
    if (!std::isfinite(radius)) return r;
    r.circle = true;
    r.cx = recipe.centre.x;
    r.cy = recipe.centre.y;
    // cos 18 degrees, the inner circle of the decagon, less the rounding of its corners.
    const double in = radius * 0.95105651629515357 * (1 - 1e-9);
    r.inner = in * in;
    r.outer = radius * radius * (1 + 1e-9);
    return r;
}

// Entries per part of the work spread over the cores: the parts, and so the result, do
// not depend on how many cores there are.
constexpr std::size_t partSize = 1 << 14;
// Entries per part of the search, smaller: the parts' costs differ with the density of
// contours where they lie, and the last of a few large parts kept the other cores idle.
constexpr std::size_t searchPartSize = 1 << 11;
// Contours per chunk of the lists by place.
constexpr std::size_t listChunk = 2048;
// Bands of the grid's rows, each a part of the grid's work.
constexpr std::size_t gridBands = 16;
// How many entries ahead a search asks for the table's entry.
constexpr std::size_t prefetchAhead = 8;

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
        const int t = turnFast(a, b, q);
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
           (p.isclosed && (p.kind == EntityKind::Polyline || p.kind == EntityKind::LwPolyline ||
                           p.kind == EntityKind::Spline || p.kind == EntityKind::Ellipse ||
                           p.kind == EntityKind::Insert));
}

namespace {

// The entries asked about: a whole table's positions are its indices, with no lookup,
// whose misses the search's prefetch would wait for.
struct Entries {
    const EntityTable &table;
    std::span<const std::int32_t> members;
    std::size_t m;
    bool whole;

    Entries(const EntityTable &t, std::span<const std::int32_t> list)
        : table(t), members(list), m(list.size()), whole(m == static_cast<std::size_t>(t.anzpoly))
    {
        for (std::size_t k = 0; k < m && whole; ++k)
            whole = members[k] == static_cast<std::int32_t>(k);
    }
    const tpoly &at(std::size_t k) const
    {
        return table.polys[whole ? static_cast<std::int32_t>(k) : members[k]];
    }
    // An entry's points and box; false for an entry without points or with a point
    // that is not finite, through which no outline can be drawn.
    bool pointsOf(std::size_t k, PointList &pts, Box &box) const
    {
        pts = PointList(at(k));
        box = Box{};
        if (pts.empty()) return false;
        bool ok = true;
        for (const Tmypoi &pt : pts) {
            ok = ok && finite(pt);
            box.add(pt);
        }
        return ok;
    }
};

// The contours gathered from the entries: first in each part's own range, then, once
// numbered in the order of the grid's cells, by number.
struct Contours {
    // A CIRCLE's outline is its arc points, which a PointList holds in place.
    static constexpr std::size_t circlePoints = 11;
    Uninitialized<Tmypoi> computed;
    // Left as allocated: the parts fault their pages in, not one thread zeroing them first.
    Uninitialized<std::int32_t> contours; // by number: the contour's position
    Uninitialized<Box> boxes;
    Uninitialized<Round> rounds;
    Uninitialized<std::span<const Tmypoi>> outlines;
    Box all; // the extent of every box
    // Each part's contours in its own range, until they are numbered; of them, only the
    // boxes are joined first, as the grid is sized by them.
    Uninitialized<std::int32_t> partContours;
    Uninitialized<Round> partRounds;
    Uninitialized<std::span<const Tmypoi>> partOutlines;
    Uninitialized<std::int32_t> partAt; // where each contour lies in the parts' ranges
};

// The contours' outlines, kept: each is tested against many entries. Gathered in parts
// of the list, on as many cores as there are; the computed ones stay where their part
// put them, as copying them would fault in as much fresh memory again.
void gatherContours(const Entries &entries, Contours &c)
{
    const std::size_t m = entries.m;
    const std::size_t parts = partsOf(m, partSize);
    // Each part's contours go to its own range of arrays sized by a count first, all on
    // large pages, in place of lists grown per part.
    std::vector<std::size_t> roomAt(parts + 1, 0), circlesAt(parts + 1, 0);
    forEachPart(m, partSize, [&](std::size_t part, std::size_t from, std::size_t to) {
        std::size_t room = 0, circles = 0;
        for (std::size_t k = from; k < to; ++k) {
            room += isContour(entries.at(k));
            circles += entries.at(k).kind == EntityKind::Circle;
        }
        roomAt[part + 1] = room, circlesAt[part + 1] = circles;
    });
    for (std::size_t part = 0; part < parts; ++part) {
        roomAt[part + 1] += roomAt[part];
        circlesAt[part + 1] += circlesAt[part];
    }
    std::vector<Box> extents(parts);
    Uninitialized<Box> partBoxes;
    c.partContours.allocate(roomAt[parts]), partBoxes.allocate(roomAt[parts]);
    c.partRounds.allocate(roomAt[parts]), c.partOutlines.allocate(roomAt[parts]);
    c.computed.allocate(circlesAt[parts] * Contours::circlePoints);
    std::vector<std::size_t> gatheredIn(parts, 0);
    forEachPart(m, partSize, [&](std::size_t part, std::size_t from, std::size_t to) {
        std::size_t at = roomAt[part];
        Tmypoi *points = c.computed.begin() + circlesAt[part] * Contours::circlePoints;
        PointList pts;
        Box box;
        for (std::size_t k = from; k < to; ++k) {
            const tpoly &p = entries.at(k);
            if (!isContour(p)) continue;
            if (!entries.pointsOf(k, pts, box) || pts.size() < 3) continue;
            c.partContours[at] = static_cast<std::int32_t>(k);
            partBoxes[at] = box;
            c.partRounds[at] = roundOf(p);
            // A polyline's outline is its points where the table keeps them; only the
            // computed ones of CIRCLEs are copied.
            if (pts.begin() == p.psData) {
                c.partOutlines[at] = {pts.begin(), pts.end()};
            } else {
                std::copy(pts.begin(), pts.end(), points);
                c.partOutlines[at] = {points, static_cast<std::size_t>(pts.size())};
                points += pts.size();
            }
            ++at;
        }
        gatheredIn[part] = at - roomAt[part];
    });
    // Joined in parts too, each part's at its place in the whole.
    std::vector<std::size_t> firstOf(parts + 1, 0);
    for (std::size_t part = 0; part < parts; ++part)
        firstOf[part + 1] = firstOf[part] + gatheredIn[part];
    const std::size_t gatheredCount = firstOf[parts];
    c.boxes.allocate(gatheredCount), c.partAt.allocate(gatheredCount);
    runParts(parts, [&](std::size_t part) {
        const std::size_t from = roomAt[part], to = from + gatheredIn[part], at = firstOf[part];
        std::copy(partBoxes.begin() + from, partBoxes.begin() + to, c.boxes.begin() + at);
        for (std::size_t i = from; i < to; ++i) {
            c.partAt[at + (i - from)] = static_cast<std::int32_t>(i);
            extents[part].add(partBoxes[i]);
        }
    });
    for (const Box &box : extents)
        c.all.add(box);
}

// A grid of about one contour per cell over the contours' extent; each contour is listed
// in every cell its box touches, and an entry asks the cell of its first point.
struct BoxGrid {
    std::int64_t side = 1;
    Box all;
    double width = 0, height = 0;
    std::size_t rows = 0, cells = 0, bands = 0;
    // Each contour listed in every cell its box touches, in the order of the numbers.
    std::vector<std::int64_t> cellStart;
    Uninitialized<std::int32_t> cellItems;

    std::int64_t cellOf(double v, double lo, double extent) const
    {
        if (!(extent > 0)) return 0;
        const double c = std::floor((v - lo) / extent * static_cast<double>(side));
        // An extent or a point beyond the numbers' range has no place of its own: the first.
        if (std::isnan(c)) return 0;
        return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(side - 1)));
    }
    std::size_t keyOf(double x, double y) const
    {
        return static_cast<std::size_t>(cellOf(y, all.minY, height) * side +
                                        cellOf(x, all.minX, width));
    }
    // The grid's work in bands of its rows, on as many cores as there are: a band sees
    // every item and keeps those of its own cells, in the items' order, so that the
    // result is that of one pass over the items.
    std::pair<std::size_t, std::size_t> bandRows(std::size_t band) const
    {
        return std::pair{band * rows / bands, (band + 1) * rows / bands};
    }
    // Positions by key, stable: order[first[key]++] = item, for keys below cells.
    void sortByKey(const Uninitialized<std::size_t> &key, Uninitialized<std::int32_t> &order) const
    {
        std::vector<std::size_t> first(cells + 1, 0);
        runParts(bands, [&](std::size_t band) {
            const auto [y0, y1] = bandRows(band);
            for (const std::size_t k : key)
                if (k >= y0 * rows && k < y1 * rows) ++first[k + 1];
        });
        for (std::size_t cell = 1; cell <= cells; ++cell)
            first[cell] += first[cell - 1];
        order.allocate(key.size());
        runParts(bands, [&](std::size_t band) {
            const auto [y0, y1] = bandRows(band);
            for (std::size_t i = 0; i < key.size(); ++i)
                if (key[i] >= y0 * rows && key[i] < y1 * rows)
                    order[first[key[i]]++] = static_cast<std::int32_t>(i);
        });
    }
};

// Boxes that span much of the extent, as many equal contours do, would be listed in
// nearly every cell: the grid is made coarser until the lists stay within bounds. Each
// side's count on every core: the counts are whole numbers, and so the same summed in any
// order.
void sizeGrid(const Contours &c, BoxGrid &g)
{
    g.all = c.all;
    g.side = static_cast<std::int64_t>(
        std::clamp(std::sqrt(static_cast<double>(c.boxes.size())), 1.0, 2048.0));
    g.width = g.all.maxX - g.all.minX, g.height = g.all.maxY - g.all.minY;
    const double mostItems = 16.0 * static_cast<double>(c.boxes.size());
    std::vector<double> partItems(partsOf(c.boxes.size(), partSize));
    for (;;) {
        forEachPart(c.boxes.size(), partSize, [&](std::size_t part, std::size_t from, std::size_t to) {
            double items = 0;
            for (std::size_t n = from; n < to; ++n) {
                const Box &b = c.boxes[n];
                items += static_cast<double>(g.cellOf(b.maxX, g.all.minX, g.width) -
                                             g.cellOf(b.minX, g.all.minX, g.width) + 1) *
                         static_cast<double>(g.cellOf(b.maxY, g.all.minY, g.height) -
                                             g.cellOf(b.minY, g.all.minY, g.height) + 1);
            }
            partItems[part] = items;
        });
        double items = 0;
        for (const double partial : partItems)
            items += partial;
        if (items <= mostItems || g.side == 1) break;
        g.side = std::max<std::int64_t>(1, g.side / 2);
    }
    g.rows = static_cast<std::size_t>(g.side);
    g.cells = g.rows * g.rows;
    g.bands = std::min<std::size_t>(g.rows, gridBands);
}

// Contours numbered in the order of their cells, so that the lists of neighbouring cells
// point to neighbouring memory.
void numberContours(const BoxGrid &g, Contours &c)
{
    Uninitialized<std::size_t> key;
    key.allocate(c.boxes.size());
    forEachIndex(key.size(), partSize,
                 [&](std::size_t n) { key[n] = g.keyOf(c.boxes[n].minX, c.boxes[n].minY); });
    Uninitialized<std::int32_t> byKey;
    g.sortByKey(key, byKey);
    Uninitialized<std::int32_t> sortedContours;
    Uninitialized<Box> sortedBoxes;
    Uninitialized<Round> sortedRounds;
    // The outlines stay where they are: only the entries that pass the box need them.
    Uninitialized<std::span<const Tmypoi>> sortedOutlines;
    sortedContours.allocate(byKey.size()), sortedBoxes.allocate(byKey.size());
    sortedRounds.allocate(byKey.size()), sortedOutlines.allocate(byKey.size());
    forEachIndex(byKey.size(), partSize, [&](std::size_t to) {
        const auto n = static_cast<std::size_t>(byKey[to]);
        const auto in = static_cast<std::size_t>(c.partAt[n]);
        sortedContours[to] = c.partContours[in];
        sortedBoxes[to] = c.boxes[n];
        sortedRounds[to] = c.partRounds[in];
        sortedOutlines[to] = c.partOutlines[in];
    });
    c.contours.swap(sortedContours);
    c.boxes.swap(sortedBoxes);
    c.rounds.swap(sortedRounds);
    c.outlines.swap(sortedOutlines);
    // The parts' ranges are done with.
    Uninitialized<std::int32_t>().swap(c.partContours);
    Uninitialized<Round>().swap(c.partRounds);
    Uninitialized<std::span<const Tmypoi>>().swap(c.partOutlines);
    Uninitialized<std::int32_t>().swap(c.partAt);
}

// Each contour listed in every cell its box touches, each cell's list by the left edges
// of its boxes.
void fillCells(BoxGrid &g, const Contours &c)
{
    const Uninitialized<Box> &boxes = c.boxes;
    const std::size_t rows = g.rows;
    g.cellStart.assign(g.cells + 1, 0);
    // The cells each box touches, worked out once for both passes of every band.
    struct Span {
        std::int32_t x0, x1, y0, y1;
    };
    Uninitialized<Span> spans;
    spans.allocate(boxes.size());
    forEachIndex(boxes.size(), partSize, [&](std::size_t n) {
        const Box &b = boxes[n];
        spans[n] = {static_cast<std::int32_t>(g.cellOf(b.minX, g.all.minX, g.width)),
                    static_cast<std::int32_t>(g.cellOf(b.maxX, g.all.minX, g.width)),
                    static_cast<std::int32_t>(g.cellOf(b.minY, g.all.minY, g.height)),
                    static_cast<std::int32_t>(g.cellOf(b.maxY, g.all.minY, g.height))};
    });
    auto inBand = [&](std::size_t n, std::size_t band, auto &&onCell) {
        const auto [r0, r1] = g.bandRows(band);
        const Span &sp = spans[n];
        const std::int64_t y0 = std::max<std::int64_t>(sp.y0, static_cast<std::int64_t>(r0));
        const std::int64_t y1 = std::min<std::int64_t>(sp.y1, static_cast<std::int64_t>(r1) - 1);
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = sp.x0; x <= sp.x1; ++x)
                onCell(static_cast<std::size_t>(y * g.side + x));
    };
    std::vector<std::int64_t> &cellStart = g.cellStart;
    runParts(g.bands, [&](std::size_t band) {
        for (std::size_t n = 0; n < boxes.size(); ++n)
            inBand(n, band, [&](std::size_t cell) { ++cellStart[cell + 1]; });
    });
    for (std::size_t cell = 1; cell <= g.cells; ++cell)
        cellStart[cell] += cellStart[cell - 1];
    Uninitialized<std::int32_t> &cellItems = g.cellItems;
    cellItems.allocate(static_cast<std::size_t>(cellStart.back()));
    runParts(g.bands, [&](std::size_t band) {
        // Plain names, not a structured binding: the lambda below uses the first, and
        // clang before 16 cannot capture a binding.
        const auto bandRange = g.bandRows(band);
        const std::size_t r0 = bandRange.first, r1 = bandRange.second;
        std::vector<std::int64_t> at(cellStart.begin() + static_cast<std::ptrdiff_t>(r0 * rows),
                                     cellStart.begin() + static_cast<std::ptrdiff_t>(r1 * rows));
        for (std::size_t n = 0; n < boxes.size(); ++n)
            inBand(n, band, [&](std::size_t cell) {
                cellItems[static_cast<std::size_t>(at[cell - r0 * rows]++)] =
                    static_cast<std::int32_t>(n);
            });
        // Each cell's list by the left edges of its boxes, ties by number: a search stops
        // at the first box whose left edge is not left of the entry's.
        // Sorted with the edges beside the numbers, not looked up at each comparison.
        std::vector<std::pair<double, std::int32_t>> byEdge;
        for (std::size_t cell = r0 * rows; cell < r1 * rows; ++cell) {
            std::int32_t *first = cellItems.begin() + cellStart[cell],
                         *last = cellItems.begin() + cellStart[cell + 1];
            byEdge.clear();
            for (const std::int32_t *n = first; n != last; ++n)
                byEdge.emplace_back(boxes[static_cast<std::size_t>(*n)].minX, *n);
            std::sort(byEdge.begin(), byEdge.end());
            for (const auto &[edge, n] : byEdge)
                *first++ = n;
        }
    });
}

// An entry's container found by the query, while its lists are by entry.
struct Found {
    std::int32_t entry, contour;
};

// The zeroed starts of the lists by entry; in parts, as one thread zeroing them all would
// fault in their every page alone.
void noListsYet(Containment &result, std::size_t m)
{
    result.start.resize(m + 1);
    result.start[m] = 0;
    forEachPart(m, partSize, [&](std::size_t, std::size_t from, std::size_t to) {
        std::fill(result.start.begin() + static_cast<std::ptrdiff_t>(from),
                  result.start.begin() + static_cast<std::ptrdiff_t>(to), 0);
    });
}

// By entry: each entry's contours in the order its query found them. An entry is asked
// in one part only, so the parts write apart from each other.
void layOutByEntry(std::vector<PooledList<Found>> &found, std::size_t m, Containment &result)
{
    noListsYet(result, m);
    runParts(found.size(), [&](std::size_t part) {
        found[part].forEach(
            [&](const Found &f) { ++result.start[static_cast<std::size_t>(f.entry) + 1]; });
    });
    for (std::size_t k = 0; k < m; ++k)
        result.start[k + 1] += result.start[k];
    result.containers.resize(static_cast<std::size_t>(result.start[m]));
    runParts(found.size(), [&](std::size_t part) {
        std::int32_t last = -1;
        std::int64_t at = 0;
        found[part].forEach([&](const Found &f) {
            if (f.entry != last)
                at = result.start[static_cast<std::size_t>(f.entry)], last = f.entry;
            result.containers[static_cast<std::size_t>(at++)] = f.contour;
            // Counted on every core: a sum comes out the same in any order.
            std::atomic_ref<std::int32_t>(result.innerCount[static_cast<std::size_t>(f.contour)])
                .fetch_add(1, std::memory_order_relaxed);
        });
    });
}

// The order the entries are asked in, and what each asks with: the entries in an order
// that keeps neighbours together, the caller's or that of their cells, so that
// neighbouring queries read the same lists; and, for a contour, its own outline.
struct QueryOrder {
    BulkVector<std::int32_t> given; // the caller's, when it gave one for every entry
    Uninitialized<std::int32_t> sorted;
    const std::int32_t *byCell = nullptr;
    // A contour asks with the outline it already has: an ARC's or CIRCLE's points cost.
    Uninitialized<std::int32_t> contourOf;
};

void orderQueries(const Entries &entries, const Contours &gathered, const BoxGrid &g,
                  const std::function<BulkVector<std::int32_t>()> &neighbourly, QueryOrder &q)
{
    const std::size_t m = entries.m;
    q.contourOf.allocate(m);
    forEachPart(m, partSize, [&](std::size_t, std::size_t from, std::size_t to) {
        std::fill(q.contourOf.begin() + from, q.contourOf.begin() + to, -1);
    });
    // Each contour writes its own entry: on every core.
    forEachIndex(gathered.contours.size(), partSize, [&](std::size_t n) {
        q.contourOf[static_cast<std::size_t>(gathered.contours[n])] = static_cast<std::int32_t>(n);
    });
    if (neighbourly) q.given = neighbourly();
    if (q.given.size() != m) {
        Uninitialized<std::size_t> key;
        key.allocate(m);
        forEachIndex(m, partSize, [&](std::size_t k) {
            const tpoly &p = entries.at(k);
            key[k] = std::isfinite(p.reinx) && std::isfinite(p.reiny) ? g.keyOf(p.reinx, p.reiny) : 0;
        });
        g.sortByKey(key, q.sorted);
    }
    q.byCell = q.given.size() == m ? q.given.data() : q.sorted.begin();
}

// Writes each entry's list of contours around it by the caller's places, in chunks of
// the result's pool, or alone where a list is longer than a chunk; one a part.
struct PlaceLists {
    using Around = Containment::Around;
    Containment &result;
    const Uninitialized<std::int32_t> &placeOf;
    std::vector<std::unique_ptr<Around[]>> *longs;
    std::size_t *pairs;
    Around *room = nullptr, *roomEnd = nullptr;

    void write(std::size_t at, const std::vector<std::int32_t> &around)
    {
        const std::size_t need = around.size() + 1;
        Around *list;
        if (need > listChunk) {
            longs->emplace_back(new Around[need]);
            list = longs->back().get();
        } else {
            if (static_cast<std::size_t>(roomEnd - room) < need) {
                room = static_cast<Around *>(result.lists->take());
                roomEnd = room + listChunk;
            }
            list = room;
            room += need;
        }
        Around *a = list;
        for (const std::int32_t c : around) {
            *a++ = {placeOf[static_cast<std::size_t>(c)], c};
            std::atomic_ref<std::int32_t>(result.innerCount[static_cast<std::size_t>(c)])
                .fetch_add(1, std::memory_order_relaxed);
        }
        *a = {-1, -1};
        result.aroundOf[at] = list;
        *pairs += around.size();
    }
};

// onContainer(n) for every contour n that holds the outline mine, whose box is box, in
// the order of its first point's cell's list; own is the outline's own contour, or -1.
template <class OnContainer>
void eachContainer(const Contours &gathered, const BoxGrid &g, std::span<const Tmypoi> mine,
                   const Box &box, std::int32_t own, OnContainer &&onContainer)
{
    const std::size_t cell = static_cast<std::size_t>(
        g.cellOf(mine[0].y, g.all.minY, g.height) * g.side + g.cellOf(mine[0].x, g.all.minX, g.width));
    for (std::int64_t i = g.cellStart[cell]; i < g.cellStart[cell + 1]; ++i) {
        const auto n = static_cast<std::size_t>(g.cellItems[static_cast<std::size_t>(i)]);
        if (!(gathered.boxes[n].minX < box.minX)) break;
        // Not the entry's own outline; which contour it is, only once it holds.
        if (static_cast<std::int32_t>(n) == own || !gathered.boxes[n].strictlyHolds(box)) continue;
        const std::span<const Tmypoi> polygon = gathered.outlines[n];
        const Round &round = gathered.rounds[n];
        bool inside = true;
        for (std::size_t p = 0; p < mine.size() && inside; ++p) {
            const Round::Verdict v = round.verdict(mine[p]);
            inside = v == Round::Inside || (v == Round::Unsure && strictlyInside(mine[p], polygon));
        }
        if (inside) onContainer(n);
    }
}

// Every entry's containers, by a query of its first point's cell, searched in parts on
// as many cores as there are: listed by the caller's places at once, or else gathered per
// part for layOutByEntry.
void queryContainers(const Entries &entries, const Contours &gathered, const BoxGrid &g,
                     const std::function<BulkVector<std::int32_t>()> &neighbourly,
                     ContainmentLists lists, Containment &result)
{
    const std::size_t m = entries.m;
    const Uninitialized<std::int32_t> &contours = gathered.contours;
    const Uninitialized<Box> &boxes = gathered.boxes;
    const Uninitialized<std::span<const Tmypoi>> &outlines = gathered.outlines;
    QueryOrder order;
    orderQueries(entries, gathered, g, neighbourly, order);
    const BulkVector<std::int32_t> &given = order.given;
    const std::int32_t *byCell = order.byCell;
    const Uninitialized<std::int32_t> &contourOf = order.contourOf;
    // The pairs in chunks on large pages, for the reason the gathering's are.
    ChunkPool pool(std::size_t(16) << 10);
    const std::size_t searchParts = partsOf(m, searchPartSize);
    // By place, the search's positions follow the caller's places: each entry's list is
    // written where the chain will read it, as soon as its query is done.
    const bool byPlace = lists == ContainmentLists::ByPlace && given.size() == m;
    using Around = Containment::Around;
    Uninitialized<std::int32_t> placeOf;
    std::vector<std::vector<std::unique_ptr<Around[]>>> longOfPart;
    std::vector<std::size_t> pairsOfPart;
    if (byPlace) {
        placeOf.allocate(m);
        forEachIndex(m, partSize, [&](std::size_t at) {
            placeOf[static_cast<std::size_t>(given[at])] = static_cast<std::int32_t>(at);
        });
        result.aroundOf.resize(m);
        result.lists = std::make_unique<ChunkPool>(listChunk * sizeof(Around));
        longOfPart.resize(searchParts);
        pairsOfPart.assign(searchParts, 0);
    }
    std::vector<PooledList<Found>> found(byPlace ? 0 : searchParts, PooledList<Found>(pool));
    forEachPart(m, searchPartSize, [&](std::size_t part, std::size_t from, std::size_t to) {
        // Each entry's contours gathered here first, then listed in one piece.
        thread_local std::vector<std::int32_t> mineAround;
        mineAround.clear();
        PlaceLists placeLists{result, placeOf, longOfPart.empty() ? nullptr : &longOfPart[part],
                              pairsOfPart.empty() ? nullptr : &pairsOfPart[part]};
        auto listFor = [&](std::size_t at) { placeLists.write(at, mineAround); };
        if (byPlace)
            std::fill(result.aroundOf.begin() + static_cast<std::ptrdiff_t>(from),
                      result.aroundOf.begin() + static_cast<std::ptrdiff_t>(to), nullptr);
        PointList list;
        Box box;
        for (std::size_t at = from; at < to; ++at) {
            if (byPlace && !mineAround.empty()) {
                listFor(at - 1);
                mineAround.clear();
            }
            // The entries come in the order of the places or the cells, not of the table.
            if (at + prefetchAhead < to) {
                const auto ahead = static_cast<std::size_t>(byCell[at + prefetchAhead]);
                __builtin_prefetch(&entries.at(ahead));
                __builtin_prefetch(&contourOf[ahead]);
            }
            const auto k = static_cast<std::size_t>(byCell[at]);
            std::span<const Tmypoi> mine;
            const std::int32_t own = contourOf[k];
            if (own >= 0) {
                mine = outlines[static_cast<std::size_t>(own)];
                box = boxes[static_cast<std::size_t>(own)];
            } else {
                if (!entries.pointsOf(k, list, box)) continue;
                mine = {list.begin(), list.end()};
            }
            eachContainer(gathered, g, mine, box, own, [&](std::size_t n) {
                if (byPlace)
                    mineAround.push_back(contours[n]);
                else
                    found[part].push({static_cast<std::int32_t>(k), contours[n]});
            });
        }
        if (byPlace && !mineAround.empty()) {
            listFor(to - 1);
            mineAround.clear();
        }
    });
    if (byPlace) {
        for (std::size_t part = 0; part < searchParts; ++part) {
            result.pairsByPlace += pairsOfPart[part];
            for (auto &l : longOfPart[part])
                result.longLists.push_back(std::move(l));
        }
        return;
    }
    layOutByEntry(found, m, result);
}

} // namespace

Containment findContainment(const EntityTable &table, std::span<const std::int32_t> members,
                            const std::function<BulkVector<std::int32_t>()> &neighbourly,
                            ContainmentLists lists)
{
    const Entries entries(table, members);
    Containment result;
    result.innerCount.resize(entries.m);
    // Zeroed in parts: one thread zeroing it all would fault in its every page alone.
    forEachPart(entries.m, partSize, [&](std::size_t, std::size_t from, std::size_t to) {
        std::fill(result.innerCount.begin() + static_cast<std::ptrdiff_t>(from),
                  result.innerCount.begin() + static_cast<std::ptrdiff_t>(to), 0);
    });
    Contours contours;
    gatherContours(entries, contours);
    if (contours.boxes.empty()) {
        // The lists by entry only where they are made: the lists by place need none.
        noListsYet(result, entries.m);
        return result;
    }
    BoxGrid grid;
    sizeGrid(contours, grid);
    numberContours(grid, contours);
    fillCells(grid, contours);
    queryContainers(entries, contours, grid, neighbourly, lists, result);
    return result;
}
