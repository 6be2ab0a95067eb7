#include "searchcandidates.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

namespace {

// Points from which the neighbour search uses a grid, where it can: a tree is built on one
// core, and below this that costs little.
constexpr std::size_t gridFrom = 1 << 16;
// Queries of the neighbour search per part of the work spread over the cores.
constexpr std::size_t queryPart = 1 << 14;

struct Cloud {
    std::span<const Point3> pts;
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const
    {
        return d == 0 ? pts[i].x : d == 1 ? pts[i].y : pts[i].z;
    }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud,
                                                 3, std::uint32_t>;

// Equal points, once each: the ones of each in ascending order, the distinct points in
// the order each first appears. Empty when every point is distinct.
struct Distinct {
    std::vector<Point3> points;
    std::vector<std::uint32_t> start, members; // members of point u: start[u] .. start[u + 1]
};

Distinct distinctPoints(std::span<const Point3> pts)
{
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // Each point's group, named by its first member, found through a table of the first
    // members by the bits of their coordinates; whether any group has two.
    auto mix = [](std::uint64_t h) {
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9u;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebu;
        return h ^ (h >> 31);
    };
    std::size_t slots = 16;
    while (slots < 2 * pts.size())
        slots <<= 1;
    BulkVector<std::uint32_t> slot(slots);
    std::fill(slot.begin(), slot.end(), UINT32_MAX);
    BulkVector<std::uint32_t> firstOf(pts.size());
    bool equal = false;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point3 &p = pts[i];
        std::size_t h = mix(bits(p.x) ^ mix(bits(p.y) ^ mix(bits(p.z)))) & (slots - 1);
        for (;; h = (h + 1) & (slots - 1)) {
            const std::uint32_t f = slot[h];
            if (f == UINT32_MAX) {
                slot[h] = static_cast<std::uint32_t>(i);
                firstOf[i] = static_cast<std::uint32_t>(i);
                break;
            }
            const Point3 &q = pts[f];
            if (bits(q.x) == bits(p.x) && bits(q.y) == bits(p.y) && bits(q.z) == bits(p.z)) {
                firstOf[i] = f;
                equal = true;
                break;
            }
        }
    }
    Distinct out;
    if (!equal) return out;
    slot = {};
    std::vector<std::uint32_t> idOf(pts.size(), UINT32_MAX);
    std::vector<std::uint32_t> count;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (firstOf[i] == i) {
            idOf[i] = static_cast<std::uint32_t>(out.points.size());
            out.points.push_back(pts[i]);
            count.push_back(0);
        }
        ++count[idOf[firstOf[i]]];
    }
    out.start.assign(out.points.size() + 1, 0);
    for (std::size_t u = 0; u < count.size(); ++u)
        out.start[u + 1] = out.start[u] + count[u];
    out.members.resize(pts.size());
    std::vector<std::uint32_t> at(out.start.begin(), out.start.end() - 1);
    for (std::size_t i = 0; i < pts.size(); ++i)
        out.members[at[idOf[firstOf[i]]]++] = static_cast<std::uint32_t>(i);
    return out;
}

// For each query point, the nearest points of the tree other than the query's own node,
// nearest first. Equal points stand in the tree once, as a tree of many equal points
// cannot prune and every query would visit them all; each then gives its members in order.
// Many points stand in a grid where they spread evenly enough, else in a k-d tree. Queries
// are asked in the order of the grid's cells or the tree's leaves, query t + shift beside
// tree point t, so that neighbouring queries read the same memory, whatever order the
// points come in.
BulkVector<std::uint32_t> nearest(std::span<const Point3> tree, std::span<const Point3> queries,
                                  std::size_t own, std::ptrdiff_t shift, std::size_t neighbours)
{
    const Distinct distinct = distinctPoints(tree);
    const bool allDistinct = distinct.points.empty();
    const std::span<const Point3> points =
        allDistinct ? tree : std::span<const Point3>(distinct.points);
    PointGrid grid;
    const bool gridded = points.size() >= gridFrom && grid.build(points) &&
                         std::all_of(queries.begin(), queries.end(), [&](const Point3 &q) {
                             return std::isfinite(q.x) && std::isfinite(q.y) && q.z == grid.z();
                         });
    Cloud cloud{points};
    // Built once and only where needed: the constructor would build it too, and a grid
    // needs it only for the queries it gives up on.
    Tree index(3, cloud,
               nanoflann::KDTreeSingleIndexAdaptorParams(
                   16, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
    std::once_flag built;
    auto treeNearest = [&](const Point3 &q, std::size_t want, std::uint32_t *found, double *dist) {
        std::call_once(built, [&] { index.buildIndex(); });
        const double at[3] = {q.x, q.y, q.z};
        return index.knnSearch(at, want, found, dist);
    };
    if (!gridded) std::call_once(built, [&] { index.buildIndex(); });
    BulkVector<std::uint32_t> result(queries.size() * neighbours); // each row written below
    const std::size_t want = std::min(points.size(), neighbours + 1);
    BulkVector<std::uint32_t> asked(queries.size());
    {
        std::size_t n = 0;
        std::vector<char> taken(queries.size(), 0);
        auto ask = [&](std::uint32_t t) {
            const auto q = static_cast<std::ptrdiff_t>(t) + shift;
            if (q < 0 || q >= static_cast<std::ptrdiff_t>(queries.size())) return;
            taken[static_cast<std::size_t>(q)] = 1;
            asked[n++] = static_cast<std::uint32_t>(q);
        };
        const std::span<const std::uint32_t> leaves =
            gridded ? grid.byCell() : std::span<const std::uint32_t>(index.vAcc);
        for (const std::uint32_t leaf : leaves)
            if (allDistinct)
                ask(leaf);
            else
                for (std::uint32_t m = distinct.start[leaf]; m < distinct.start[leaf + 1]; ++m)
                    ask(distinct.members[m]);
        for (std::size_t q = 0; q < queries.size(); ++q)
            if (!taken[q]) asked[n++] = static_cast<std::uint32_t>(q);
    }
    forEachPart(queries.size(), queryPart, [&](std::size_t, std::size_t first, std::size_t end) {
        std::vector<std::uint32_t> found(want);
        std::vector<double> dist(want);
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t q = asked[i];
            std::size_t n =
                gridded ? grid.nearest(queries[q], want, found.data(), dist.data()) : grid.gaveUp;
            if (n == grid.gaveUp) n = treeNearest(queries[q], want, found.data(), dist.data());
            std::size_t k = 0;
            for (std::size_t f = 0; f < n && k < neighbours; ++f) {
                const std::uint32_t from = allDistinct ? found[f] : distinct.start[found[f]];
                const std::uint32_t to = allDistinct ? found[f] + 1 : distinct.start[found[f] + 1];
                for (std::uint32_t m = from; m < to && k < neighbours; ++m) {
                    const std::uint32_t t = allDistinct ? m : distinct.members[m];
                    if (t != q + own) result[q * neighbours + k++] = t;
                }
            }
            for (; k < neighbours; ++k)
                result[q * neighbours + k] = UINT32_MAX;
        }
    });
    return result;
}

} // namespace

void neighbourRows(const BulkVector<Point3> &entry, const BulkVector<Point3> &exit, std::size_t k,
                   BulkVector<std::uint32_t> &succ, BulkVector<std::uint32_t> &pred)
{
    const std::span<const Point3> entries(entry.data() + 1, entry.size() - 1);
    runBoth(
        entries.size() >= 4096,
        [&] {
            // Entry t is node t + 1, beside the query of exit t + 1.
            succ = nearest(entries, exit, std::size_t(0) - 1, 1, k);
            for (std::uint32_t &s : succ)
                if (s != UINT32_MAX) ++s;
        },
        [&] { pred = nearest(exit, entries, 1, -1, k); }); // query q is node q + 1
}

TableNeighbours findTableNeighbours(const EntityTable &table, const double (&start)[3],
                                    const SearchLimits &limits)
{
    TableNeighbours found;
    const auto m = static_cast<std::int64_t>(table.anzpoly);
    if (m < 3) return found;
    BulkVector<Point3> entry, exit;
    nodePoints(
        table, static_cast<std::size_t>(m + 1),
        [](std::size_t k) { return static_cast<std::int32_t>(k); }, start, entry, exit);
    found.k = limits.neighboursFor(m);
    neighbourRows(entry, exit, found.k, found.succ, found.pred);
    return found;
}

