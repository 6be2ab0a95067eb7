/*
 * Builds a k-d tree over the entry points and keeps its records in step when entries wake or drop.
 * Nodes form a complete binary tree in one array, node k having children 2k + 1 and 2k + 2, and
 * each leaf owns a run of slots in pts_. A build first checks the coordinates, then splits small
 * inputs by exact medians, or sorts large ones into buckets by a sample's medians and builds the
 * buckets separately. Bounds, counts and smallest indices are then combined from the leaves up.
 * Exit leaves and the dormant tree's lookup tables are filled last, as they need the final slots.
 */
#include "entrytree.h"

// The build and the dormant tree's bookkeeping, once for every tree the orders use;
// the search stays in the header, where each step's calls are inlined.
namespace entrytree {

namespace {

// A table's entries as a source: read where they stand.
struct TableEnds {
    // A reference is enough: the build copies the coordinates it needs into pts_.
    const EntityTable &table;
    std::size_t size() const { return static_cast<std::size_t>(table.anzpoly); }
    const tpoly &at(std::size_t i) const { return table.polys[static_cast<std::int32_t>(i)]; }
};

} // namespace

template <int Dim, bool Dormant>
EntryTree<Dim, Dormant>::EntryTree(const EntityTable &table, double z) : z_(z)
{
    init(TableEnds{table});
}

template <int Dim, bool Dormant>
EntryTree<Dim, Dormant>::EntryTree(const EntrySource &source, double z) : z_(z)
{
    init(source);
}

// A source needs size() and at(i), whose result has the rein and raus coordinates. Entries are
// read more than once, and a large build may read them from several threads at a time, so at must
// give the same answer each time. The arrays get their final size here first, because the build
// steps write into them by position.
template <int Dim, bool Dormant>
template <class Source>
void EntryTree<Dim, Dormant>::init(const Source &table)
{
    const std::size_t n = table.size();
    std::size_t leaves = 1;
    int depth = 0;
    // The leaf count is the smallest power of two that holds n entries. For n = 5 * leafSize it
    // goes 1, 2, 4, 8: depth is 3, firstLeaf_ is 7 and there are 15 nodes. No entries at all still
    // give one leaf, which is also the root.
    while (leaves * leafSize < n) {
        leaves *= 2;
        ++depth;
    }
    firstLeaf_ = static_cast<std::int32_t>(leaves - 1);
    nodes_.resize(2 * leaves - 1);
    leafStart_.resize(leaves);
    pts_.allocate(n);
    // Enough entries for a sample of samplesPerBucket per bucket and more.
    int top = std::min(depth, maxTopLevels);
    // Levels are given up until n is at least four times the sample, so sampling stays cheap
    // beside the build itself.
    while (top > 0 && n < (samplesPerBucket << (top + 2)))
        --top;
    // A distributed build checks the entries while it classifies them.
    if (top > 0) {
        verdict_ = buildDistributed(table, top);
    } else {
        // Two passes: no entry is placed or compared before the whole input has passed the check.
        bool finite = true, flat = true;
        for (std::size_t i = 0; i < n; ++i)
            check(table.at(i), finite, flat);
        verdict_ = verdictOf(finite, flat);
        if (verdict_ == TreeVerdict::Usable) {
            for (std::size_t i = 0; i < n; ++i)
                place(table, i, i);
            buildWhole();
        }
    }
    if (verdict_ != TreeVerdict::Usable) return;
    // Where each entry's exit lies, so that the step that takes it can fetch
    // the next step's leaf without waiting for the exit point first.
    inParts(n >= parallelBuild, buildParts, [&](std::size_t part) {
        // Each part ends where the next begins, so every entry is covered once even when n does
        // not divide evenly.
        for (std::size_t i = part * n / buildParts; i < (part + 1) * n / buildParts; ++i)
            pts_[i].exitLeaf = leafHolding(pts_[i].exit);
    });
    // Right after the build all entries are alive, so alive spans each leaf's whole run and every
    // index gets its slot and leaf.
    if constexpr (Dormant) {
        posOf_.resize(n);
        leafOf_.resize(n);
        sleeping_.assign(leafStart_.size(), 0);
        for (std::size_t l = 0; l < leafStart_.size(); ++l) {
            const auto leaf = static_cast<std::int32_t>(l) + firstLeaf_;
            for (std::size_t i = leafStart_[l];
                 i < leafStart_[l] + static_cast<std::size_t>(nodes_[leaf].alive); ++i) {
                posOf_[static_cast<std::size_t>(pts_[i].index)] = i;
                leafOf_[static_cast<std::size_t>(pts_[i].index)] = leaf;
            }
        }
    }
}

// The slot of each entry by its index, the inverse of order(). With entries 0, 1, 2 in slots 2, 0,
// 1 this gives {2, 0, 1} and order() gives {1, 2, 0}. Both are snapshots: a later swap of entries
// makes them stale.
template <int Dim, bool Dormant>
BulkVector<std::int32_t> EntryTree<Dim, Dormant>::places() const requires Dormant
{
    BulkVector<std::int32_t> place(posOf_.size());
    inParts(place.size() >= parallelBuild, buildParts, [&](std::size_t part) {
        for (std::size_t i = part * place.size() / buildParts;
             i < (part + 1) * place.size() / buildParts; ++i)
            place[i] = static_cast<std::int32_t>(posOf_[i]);
    });
    return place;
}

template <int Dim, bool Dormant>
BulkVector<std::int32_t> EntryTree<Dim, Dormant>::order() const requires Dormant
{
    BulkVector<std::int32_t> order(pts_.size());
    inParts(order.size() >= parallelBuild, buildParts, [&](std::size_t part) {
        for (std::size_t i = part * order.size() / buildParts;
             i < (part + 1) * order.size() / buildParts; ++i)
            order[i] = pts_[i].index;
    });
    return order;
}

// Brings a sleeping entry back. A leaf keeps its living entries in front, so the entry is swapped
// with the first slot behind them, and raising alive then takes it in. The index must be asleep:
// for a living one the counts would go wrong.
template <int Dim, bool Dormant>
void EntryTree<Dim, Dormant>::wake(std::int32_t index) requires Dormant
{
    const std::int32_t leaf = leafOf_[static_cast<std::size_t>(index)];
    const std::size_t pos = posOf_[static_cast<std::size_t>(index)];
    const std::size_t first =
        leafStart_[leaf - firstLeaf_] + static_cast<std::size_t>(nodes_[leaf].alive);
    swapEntries(pos, first);
    --sleeping_[static_cast<std::size_t>(leaf - firstLeaf_)];
    // Every ancestor counts the entry too, so the walk goes on up to the root. From node 5 it
    // visits 5, 2 and 0.
    for (std::int32_t node = leaf;; node = (node - 1) / 2) {
        Node &nd = nodes_[node];
        ++nd.alive;
        nd.minIndex = std::min(nd.minIndex, index);
        if (node == 0) break;
    }
}

template <int Dim, bool Dormant>
void EntryTree<Dim, Dormant>::drop(std::int32_t index) requires Dormant
{
    remove(leafOf_[static_cast<std::size_t>(index)], posOf_[static_cast<std::size_t>(index)]);
}

// Adds one entry to running flags that, once false, stay false. Flat means that both ends have
// exactly the tree's z, without tolerance; with three dimensions it is not tested.
template <int Dim, bool Dormant>
template <class Ends>
void EntryTree<Dim, Dormant>::check(const Ends &t, bool &finite, bool &flat) const
{
    finite =
        finite && finitePoint(t.reinx, t.reiny, t.reinz) && finitePoint(t.rausx, t.rausy, t.rausz);
    flat = flat && (Dim == 3 || (t.reinz == z_ && t.rausz == z_));
}

// With Dim 2 the z is dropped, which loses nothing since check has found it equal to z_. exitLeaf
// is left for init to fill once the tree stands.
template <int Dim, bool Dormant>
template <class Ends>
auto EntryTree<Dim, Dormant>::entryOf(const Ends &t, std::size_t i) -> Item
{
    const double c[3] = {t.reinx, t.reiny, t.reinz};
    const double exit[3] = {t.rausx, t.rausy, t.rausz};
    Item e;
    for (int a = 0; a < Dim; ++a) {
        e.c[a] = c[a];
        e.exit[a] = exit[a];
    }
    e.index = static_cast<std::int32_t>(i);
    if constexpr (Dormant) e.carried = -1;
    return e;
}

template <int Dim, bool Dormant>
template <class Source>
void EntryTree<Dim, Dormant>::place(const Source &source, std::size_t i, std::size_t pos)
{
    pts_[pos] = entryOf(source.at(i), i);
}

template <int Dim, bool Dormant> void EntryTree<Dim, Dormant>::buildWhole()
{
    const std::size_t n = pts_.size();
    build(0, 0, n, boundsOf(pts_.data(), pts_.data() + n));
}

// The comparison is strict, so equal extents go to the lower axis. An empty range, with lo at
// infinity and hi at minus infinity, gives axis 0.
template <int Dim, bool Dormant> int EntryTree<Dim, Dormant>::widestAxis(const Node &cell)
{
    int axis = 0;
    for (int a = 1; a < Dim; ++a)
        if (cell.hi[a] - cell.lo[a] > cell.hi[axis] - cell.lo[axis]) axis = a;
    return axis;
}

// lo and hi hug the points, while the region starts as all of space and is only narrowed by
// splits, so that the leaves' regions together leave no gap.
template <int Dim, bool Dormant>
auto EntryTree<Dim, Dormant>::boundsOf(const Item *begin, const Item *end) -> Node
{
    Node all;
    for (int a = 0; a < Dim; ++a) {
        all.lo[a] = std::numeric_limits<double>::infinity();
        all.hi[a] = -std::numeric_limits<double>::infinity();
        all.regionLo[a] = -std::numeric_limits<double>::infinity();
        all.regionHi[a] = std::numeric_limits<double>::infinity();
    }
    for (const Item *e = begin; e < end; ++e)
        for (int a = 0; a < Dim; ++a) {
            all.lo[a] = std::min(all.lo[a], e->c[a]);
            all.hi[a] = std::max(all.hi[a], e->c[a]);
        }
    return all;
}

// Builds the top levels from a sample, then counts, places and builds per bucket. Any verdict but
// Usable returns before pts_ is written.
template <int Dim, bool Dormant>
template <class Source>
TreeVerdict EntryTree<Dim, Dormant>::buildDistributed(const Source &table, int top)
{
    const std::size_t n = pts_.size();
    const std::size_t buckets = std::size_t(1) << top;
    const std::size_t firstBucket = buckets - 1;
    // Up to 16,384 entries, 640 KB: on large pages.
    BulkVector<Item> sample;
    const std::size_t want = std::min(n, buckets * samplesPerBucket);
    sample.reserve(want);
    bool sampleFinite = true, sampleFlat = true;
    for (std::size_t k = 0; k < want; ++k) {
        // Takes the middle of each of want equal stretches of the input: n = 1000 and want = 10
        // pick 50, 150 and so on up to 950.
        std::size_t i = want == n ? k : (2 * k + 1) * n / (2 * want);
        check(table.at(i), sampleFinite, sampleFlat);
        sample.push_back(entryOf(table.at(i), i));
    }
    // Before the medians: NaN would break the order that nth_element relies on.
    if (TreeVerdict v = verdictOf(sampleFinite, sampleFlat); v != TreeVerdict::Usable) return v;
    std::vector<Split> splits(firstBucket);
    std::vector<Node> cells(buckets);
    splitSample(0, sample.data(), sample.data() + sample.size(),
                boundsOf(sample.data(), sample.data() + sample.size()), splits, cells);
    // Each range of the table is classified and placed on its own, each range's
    // part of every bucket after the ranges before: table order in every bucket.
    const bool parallel = n >= parallelBuild;
    auto range = [n](std::size_t part) { return part * n / buildParts; };
    static_assert(maxTopLevels <= 8, "a bucket number takes one byte");
    Uninitialized<std::uint8_t> bucketOf; // each written before it is read
    bucketOf.allocate(n);
    // One row of bucket counters per part, so parts never write to the same counter. It holds
    // counts first and write positions afterwards.
    std::vector<std::size_t> next(buildParts * buckets, 0);
    // char and not bool: std::vector<bool> packs its flags into shared words, which parts could
    // not write at the same time.
    std::vector<char> finite(buildParts, 1), flat(buildParts, 1);
    inParts(parallel, buildParts, [&](std::size_t part) {
        std::size_t *count = &next[part * buckets];
        bool allFinite = true, allFlat = true;
        for (std::size_t i = range(part); i < range(part + 1); ++i) {
            const auto &t = table.at(i);
            check(t, allFinite, allFlat);
            const double c[3] = {t.reinx, t.reiny, t.reinz};
            std::size_t node = 0;
            for (int l = 0; l < top; ++l) {
                const Split &sp = splits[node];
                // A value equal to the split goes right. With top = 2, going right and then left
                // visits nodes 2 and 5, which is bucket 5 - 3 = 2.
                node = 2 * node + 1 + (c[sp.axis] >= sp.value);
            }
            bucketOf[i] = static_cast<std::uint8_t>(node - firstBucket);
            ++count[node - firstBucket];
        }
        finite[part] = allFinite;
        flat[part] = allFlat;
    });
    const bool allFinite = std::all_of(finite.begin(), finite.end(), [](char f) { return f; });
    const bool allFlat = std::all_of(flat.begin(), flat.end(), [](char f) { return f; });
    // The sample saw only some entries, so the verdict is taken again over all of them.
    if (TreeVerdict v = verdictOf(allFinite, allFlat); v != TreeVerdict::Usable) return v;
    std::vector<std::size_t> start(buckets + 1, 0);
    std::size_t largest = 0;
    // Turns counts into write positions, bucket by bucket and part by part within each. If two
    // parts count 3 and 2 in bucket 0, and 1 and 4 in bucket 1, they start at 0 and 3, then at 5
    // and 6, and start becomes 0, 5, 10.
    for (std::size_t b = 0; b < buckets; ++b) {
        std::size_t at = start[b];
        for (std::size_t part = 0; part < buildParts; ++part) {
            const std::size_t count = next[part * buckets + b];
            next[part * buckets + b] = at;
            at += count;
        }
        start[b + 1] = at;
        largest = std::max(largest, at - start[b]);
    }
    inParts(parallel, buildParts, [&](std::size_t part) {
        std::size_t *to = &next[part * buckets];
        for (std::size_t i = range(part); i < range(part + 1); ++i)
            place(table, i, to[bucketOf[i]]++);
    });
    // The depth is fixed, so an overfull bucket would mean overfull leaves. Many equal coordinates
    // can cause this, as they all fall on one side of a split. Exact medians divide by position
    // instead, and buildWhole can start from the entries as they are now placed.
    if (largest > 2 * (n / buckets + 1) + leafSize) {
        buildWhole();
        return TreeVerdict::Usable;
    }
    // The buckets share nothing: each keeps to its own range of entries.
    inParts(parallel, buckets, [&](std::size_t b) {
        build(static_cast<std::int32_t>(firstBucket + b), start[b], start[b + 1], cells[b]);
    });
    // Counts down so that both children are complete before their parent is combined.
    for (std::size_t node = firstBucket; node-- > 0;)
        combine(static_cast<std::int32_t>(node));
    return TreeVerdict::Usable;
}

// Splits the sample at its medians down to the buckets, writing split values and regions for the
// nodes above. Numbers from splits.size() on are buckets, whose cells are kept for their own
// builds.
template <int Dim, bool Dormant>
void EntryTree<Dim, Dormant>::splitSample(std::size_t node, Item *begin, Item *end,
                                          const Node &cell, std::vector<Split> &splits,
                                          std::vector<Node> &cells)
{
    if (node >= splits.size()) {
        cells[node - splits.size()] = cell;
        return;
    }
    Node &nd = nodes_[node];
    for (int a = 0; a < Dim; ++a) {
        nd.regionLo[a] = cell.regionLo[a];
        nd.regionHi[a] = cell.regionHi[a];
    }
    const int axis = widestAxis(cell);
    Item *mid = begin + (end - begin) / 2;
    // Used when no sample point is left here: the node still needs a split value, and it has to
    // lie inside the region.
    double value = std::clamp(cell.hi[axis], cell.regionLo[axis], cell.regionHi[axis]);
    if (mid < end) {
        std::nth_element(begin, mid, end,
                         [axis](const Item &a, const Item &b) { return a.c[axis] < b.c[axis]; });
        value = mid->c[axis];
    }
    splits[node] = {value, axis};
    Node low = cell, high = cell;
    low.hi[axis] = high.lo[axis] = value;
    low.regionHi[axis] = high.regionLo[axis] = value;
    splitSample(2 * node + 1, begin, mid, low, splits, cells);
    splitSample(2 * node + 2, mid, end, high, splits, cells);
}

template <int Dim, bool Dormant> void EntryTree<Dim, Dormant>::combine(std::int32_t node)
{
    Node &nd = nodes_[node];
    const Node &l = nodes_[2 * node + 1], &r = nodes_[2 * node + 2];
    for (int a = 0; a < Dim; ++a) {
        nd.lo[a] = std::min(l.lo[a], r.lo[a]);
        nd.hi[a] = std::max(l.hi[a], r.hi[a]);
    }
    nd.alive = l.alive + r.alive;
    nd.minIndex = std::min(l.minIndex, r.minIndex);
}

// Builds the subtree of node over the slots begin to end. Recursion stops by node number, not by
// size, so an empty range still writes its leaves, with alive 0 and lo above hi. minIndex is only
// ever lowered from what the node holds, so a node may be built just once.
template <int Dim, bool Dormant>
void EntryTree<Dim, Dormant>::build(std::int32_t node, std::size_t begin, std::size_t end,
                                    Node cell)
{
    Node &nd = nodes_[node];
    nd.alive = static_cast<std::int32_t>(end - begin);
    for (int a = 0; a < Dim; ++a) {
        nd.regionLo[a] = cell.regionLo[a];
        nd.regionHi[a] = cell.regionHi[a];
    }
    if (node >= firstLeaf_) {
        leafStart_[node - firstLeaf_] = begin;
        for (int a = 0; a < Dim; ++a) {
            nd.lo[a] = std::numeric_limits<double>::infinity();
            nd.hi[a] = -std::numeric_limits<double>::infinity();
        }
        for (std::size_t i = begin; i < end; ++i) {
            const Item &e = pts_[i];
            for (int a = 0; a < Dim; ++a) {
                nd.lo[a] = std::min(nd.lo[a], e.c[a]);
                nd.hi[a] = std::max(nd.hi[a], e.c[a]);
            }
            nd.minIndex = std::min(nd.minIndex, e.index);
        }
        return;
    }
    // The cell's lo and hi serve only to choose the axis. In a bucket they come from the sample
    // and may miss points; the node's own bounds are taken from the entries.
    const int axis = widestAxis(cell);
    std::size_t mid = begin + (end - begin) / 2;
    // Entries equal to the median may end up on either side, so neighbouring regions share their
    // border value.
    std::nth_element(pts_.begin() + begin, pts_.begin() + mid, pts_.begin() + end,
                     [axis](const Item &a, const Item &b) { return a.c[axis] < b.c[axis]; });
    Node low = cell, high = cell;
    if (mid < end) {
        low.hi[axis] = high.lo[axis] = pts_[mid].c[axis];
        low.regionHi[axis] = high.regionLo[axis] = pts_[mid].c[axis];
    }
    build(2 * node + 1, begin, mid, low);
    build(2 * node + 2, mid, end, high);
    combine(node);
}

// Both slots must belong to the same leaf, as leafOf_ is not updated. The positions are written
// after the swap, from the entries now in the slots; a equal to b does no harm.
template <int Dim, bool Dormant>
void EntryTree<Dim, Dormant>::swapEntries(std::size_t a, std::size_t b)
{
    std::swap(pts_[a], pts_[b]);
    posOf_[static_cast<std::size_t>(pts_[a].index)] = a;
    posOf_[static_cast<std::size_t>(pts_[b].index)] = b;
}

// The member templates are defined in this source file, so other files can link only against the
// trees instantiated here. A new combination of Dim and Dormant needs its own line.
template class EntryTree<2>;
template class EntryTree<3>;
template class EntryTree<2, true>;
template class EntryTree<3, true>;

} // namespace entrytree
