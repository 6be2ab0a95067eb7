#pragma once

#include "criterion.h"
#include "entitytable.h"
#include "helperthread.h"
#include "largepages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace entrytree {

// The double estimate of a squared distance is off by a few units of 2^-53, and so
// is the exact rounded distance; estimates that differ by more than this relative
// margin therefore order the exact distances the same way.
constexpr double relSlack = 4e-12;
// Squares below this may have underflowed in double: estimates under it prove nothing.
constexpr double absFloor = 0x1p-1000;
constexpr std::int32_t noIndex = std::numeric_limits<std::int32_t>::max();

inline double gap(double p, double lo, double hi)
{
    return p < lo ? lo - p : (p > hi ? p - hi : 0.0);
}

inline bool finitePoint(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// What the tree's build found in the table: whether the chain can use the tree,
// or why not. Infinite coordinates give NaN distances, whose order only the
// plain scan defines; a tree of two dimensions needs every entry and exit point at its z.
enum class TreeVerdict { Usable, NotFinite, NotFlat };

inline TreeVerdict verdictOf(bool finite, bool flat)
{
    return !finite ? TreeVerdict::NotFinite : !flat ? TreeVerdict::NotFlat : TreeVerdict::Usable;
}

// An entry point with its exit point, its table index and the leaf whose region
// holds that exit; Dim 2 when every entry and exit point has the same z. The exit rides
// along although the scan does not read it: the step that takes an entry then
// finds the next query in the lines it has just scanned, instead of waiting for
// a miss on a separate array at the end of every step.
template <int Dim> struct Entry {
    double c[Dim];
    double exit[Dim];
    std::int32_t index;
    std::int32_t exitLeaf;
};
static_assert(sizeof(Entry<2>) == 40 && sizeof(Entry<3>) == 56);

// A dormant tree's entry also carries a value of the caller's, which the step that
// takes the entry then reads from the lines it has just scanned.
template <int Dim> struct CarryingEntry : Entry<Dim> {
    std::int64_t carried;
};
static_assert(sizeof(CarryingEntry<2>) == 48);

// The table's entries in this many ranges of table order, for the parts of a build.
constexpr std::size_t buildParts = 16;

// work(part) for every part below parts, on every core when parallel.
template <class Work> void inParts(bool parallel, std::size_t parts, const Work &work)
{
    if (parallel)
        runParts(parts, work);
    else
        for (std::size_t part = 0; part < parts; ++part)
            work(part);
}

// The entry and exit of one of the points a tree is built over.
struct EntryEnds {
    double reinx, reiny, reinz, rausx, rausy, rausz;
};

// Points to build a tree over that no table holds, such as every way of cutting a table's
// entries: made as the build reads them, not kept.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    virtual std::size_t size() const = 0;
    virtual EntryEnds at(std::size_t i) const = 0;
};

// What takeNearest tells by default about the entry it will likely take: nothing.
struct NoHint {
    template <class Item> void operator()(const Item &) const {}
};

// A k-d tree over the entry points of the unplaced entities, from which the
// ordering takes the nearest one at every step. It keeps live counts and the lowest
// live index per node, so empty subtrees cost nothing and ties are pruned exactly:
// a tree that only marks removed points keeps scanning dead leaves late in the chain.
// Dormant: entries may be put to sleep and woken again (sleepWhere, wake), for an order
// in which an entry becomes a candidate only once others are placed.
// The search is inlined into each order's loop; the build and the dormant bookkeeping,
// run once or once an entry, are built in entrytree.cpp.
template <int Dim, bool Dormant = false> class EntryTree {
    using Item = std::conditional_t<Dormant, CarryingEntry<Dim>, Entry<Dim>>;

public:
    EntryTree(const EntityTable &table, double z);
    EntryTree(const EntrySource &source, double z);

    TreeVerdict verdict() const { return verdict_; }

    // Where each entry lies, by table index: before any sleeps or is taken, where the
    // build placed it, near the entries around it.
    BulkVector<std::int32_t> places() const requires Dormant;
    // The table indices in the order of their places, before any sleeps or is taken:
    // entries near each other in the plane lie near each other in it.
    BulkVector<std::int32_t> order() const requires Dormant;
    // Gives every entry the value value(index) to carry.
    template <class Value> void carry(const Value &value) requires Dormant
    {
        inParts(pts_.size() >= parallelBuild, buildParts, [&](std::size_t part) {
            for (std::size_t i = part * pts_.size() / buildParts;
                 i < (part + 1) * pts_.size() / buildParts; ++i)
                pts_[i].carried = value(pts_[i].index);
        });
    }
    // What the entry the last takeNearest took carries.
    std::int64_t lastCarried() const requires Dormant { return lastCarried_; }

    // Puts to sleep, at once, every live entry whose table index asleep(index) names:
    // the leaves are sorted out on every core, and the counts above them once. Which
    // entry is taken does not depend on where in its leaf it lies.
    template <class Asleep> void sleepWhere(const Asleep &asleep) requires Dormant
    {
        const std::size_t leaves = leafStart_.size();
        inParts(pts_.size() >= parallelBuild, buildParts, [&](std::size_t part) {
            std::vector<Item> sleepers;
            for (std::size_t l = part * leaves / buildParts; l < (part + 1) * leaves / buildParts;
                 ++l) {
                Node &nd = nodes_[static_cast<std::int32_t>(l) + firstLeaf_];
                const std::size_t begin = leafStart_[l];
                const std::size_t end = begin + static_cast<std::size_t>(nd.alive);
                std::size_t awake = begin;
                sleepers.clear();
                for (std::size_t i = begin; i < end; ++i) {
                    if (asleep(pts_[i].index))
                        sleepers.push_back(pts_[i]);
                    else
                        pts_[awake++] = pts_[i];
                }
                if (sleepers.empty()) continue;
                // The ones asleep already follow the live ones; these go before them.
                std::copy(sleepers.begin(), sleepers.end(), pts_.begin() + awake);
                for (std::size_t i = begin; i < end; ++i)
                    posOf_[static_cast<std::size_t>(pts_[i].index)] = i;
                nd.alive = static_cast<std::int32_t>(awake - begin);
                sleeping_[l] += static_cast<std::int32_t>(sleepers.size());
                nd.minIndex = noIndex;
                for (std::size_t i = begin; i < awake; ++i)
                    nd.minIndex = std::min(nd.minIndex, pts_[i].index);
            }
        });
        for (std::int32_t node = firstLeaf_; node-- > 0;)
            combine(node);
    }

    // Makes a sleeping entry a candidate again.
    void wake(std::int32_t index) requires Dormant;
    // Takes a live entry out without its being chosen: another way of cutting its entity won.
    void drop(std::int32_t index) requires Dormant;
    bool empty() const { return nodes_[0].alive == 0; }

    // Removes and returns the table index of the entry nearest to p under the
    // exact rounded distance, the lowest index among equal distances; p becomes its
    // exit point.
    // likely(entry) is told the entry the search will most likely take, as soon as it is
    // known, so that the caller can ask for what it will read of it.
    template <class Likely = NoHint>
    std::int32_t takeNearest(const StartPoint &start, double (&p)[3],
                             const Likely &likely = Likely{})
    {
        q_ = Query{};
        q_.start = &start;
        for (int a = 0; a < 3; ++a)
            q_.p[a] = p[a];
        // The axes the tree does not hold add the same amount to every estimate.
        for (int a = Dim; a < 3; ++a)
            q_.rest += (p[a] - z_) * (p[a] - z_);
        // From the leaf whose region holds p upwards, each sibling in turn, until
        // the ball of the best distance lies inside the region climbed to. The last
        // entry taken noted that leaf for its exit; the start point has it looked up.
        std::int32_t node = lastLeaf_ >= 0 ? lastLeaf_ : leafHolding(q_.p);
        if (node > 0) prefetchLeaf(node % 2 ? node + 1 : node - 1); // the next one climbed to
        if (nodes_[node].alive > 0) scanLeaf(node);
        // The best of the first leaf is most often the one taken.
        if (q_.found) {
            prefetchNext(q_.pos);
            likely(pts_[q_.pos]);
        }
        for (; node > 0 && !(q_.found && ballInside(nodes_[node])); node = (node - 1) / 2) {
            std::int32_t sibling = node % 2 ? node + 1 : node - 1;
            if (!pruned(nodes_[sibling], boxEstimate(nodes_[sibling]))) visit(sibling);
        }
        const Item &taken = pts_[q_.pos];
        const std::int32_t index = taken.index;
        for (int a = 0; a < 3; ++a)
            p[a] = a < Dim ? taken.exit[a] : z_;
        lastLeaf_ = taken.exitLeaf;
        if constexpr (Dormant) lastCarried_ = taken.carried;
        remove(q_.leaf, q_.pos);
        return index;
    }

private:
    // Points per leaf: few enough to scan in cache, enough to keep the tree shallow.
    static constexpr std::size_t leafSize = 64;

    struct Node {
        double lo[Dim], hi[Dim]; // the tight box of the node's points
        // The half-spaces of the splits above: every point of the node lies in it,
        // every other point outside it or on its border.
        double regionLo[Dim], regionHi[Dim];
        std::int32_t alive = 0;
        std::int32_t minIndex = noIndex;
    };

    struct Query {
        const StartPoint *start = nullptr;
        double p[3] = {0, 0, 0};
        double rest = 0;
        bool found = false;
        double bestEstimate = 0;
        double radius = -1; // of the ball that ballInside tests, once known
        std::int32_t bestIndex = noIndex;
        // Estimates above `above` are strictly farther than the best, below `below` strictly
        // nearer.
        double above = std::numeric_limits<double>::infinity();
        double below = -std::numeric_limits<double>::infinity();
        bool exactKnown = false;
        double best = 0; // the exact distance of the best, once needed
        std::size_t pos = 0;
        std::int32_t leaf = 0;
    };

    // Levels split at once by sampled medians: 256 buckets of about 4k entries at
    // 1M, each of which then fits the cache for its exact median splits.
    static constexpr int maxTopLevels = 8;
    // Samples per bucket: enough that no bucket comes out much above its share.
    static constexpr std::size_t samplesPerBucket = 64;
    // Below this a thread costs more than the half build it takes over.
    static constexpr std::size_t parallelBuild = 1 << 16;

    struct Split {
        double value;
        int axis;
    };

    // The build over a source's points: size() of them, at(i) each one's ends.
    template <class Source> void init(const Source &source);

    // Adds one entity to the two findings of a verdict.
    template <class Ends> void check(const Ends &t, bool &finite, bool &flat) const;

    template <class Ends> static Item entryOf(const Ends &t, std::size_t i);

    template <class Source> void place(const Source &source, std::size_t i, std::size_t pos);

    // Every level by exact medians, from the placed entries.
    void buildWhole();

    static int widestAxis(const Node &cell);

    // The box of the points and the whole space as region.
    static Node boundsOf(const Item *begin, const Item *end);

    // The top levels split by the medians of a sample, every entry then placed
    // straight into its bucket: two passes over the table instead of one
    // nth_element per level over all entries; built whole instead when a bucket
    // came out too big for the depth below it. Nothing is built when the verdict is
    // against the tree.
    template <class Source> TreeVerdict buildDistributed(const Source &source, int top);

    // The region of every top node from the sample's medians. An empty sample part
    // splits at its cell's edge, which keeps the regions nested.
    void splitSample(std::size_t node, Item *begin, Item *end, const Node &cell,
                     std::vector<Split> &splits, std::vector<Node> &cells);

    // The tight box, count and lowest index of an inner node from its children's.
    void combine(std::int32_t node);

    // cell bounds the node's points and picks the split axis; the node's own box is
    // the tight one, made from its children's, so the points are scanned once.
    void build(std::int32_t node, std::size_t begin, std::size_t end, Node cell);

    // The leaf whose region holds c, from the root down.
    std::int32_t leafHolding(const double *c) const
    {
        std::int32_t node = 0;
        while (node < firstLeaf_) {
            const std::int32_t left = 2 * node + 1;
            bool in = true;
            for (int a = 0; a < Dim; ++a)
                in = in && c[a] >= nodes_[left].regionLo[a] && c[a] <= nodes_[left].regionHi[a];
            node = in ? left : left + 1;
        }
        return node;
    }

    // The start of the leaf that holds the exit of entry i.
    void prefetchNext(std::size_t i) const
    {
        const std::int32_t leaf = pts_[i].exitLeaf;
        __builtin_prefetch(&nodes_[leaf]);
        const char *at =
            reinterpret_cast<const char *>(pts_.data() + leafStart_[leaf - firstLeaf_]);
        for (int line = 0; line < 8; ++line)
            __builtin_prefetch(at + 64 * line);
    }

    // Whether every point outside the region is strictly farther than the best:
    // the margins cover the rounding of the differences, of the estimate and of the
    // exact distance, and an estimate that underflowed.
    bool ballInside(const Node &nd)
    {
        // The root is taken once per best, not at every level climbed.
        if (q_.radius < 0) q_.radius = std::sqrt(q_.bestEstimate) * (1 + relSlack) + 0x1p-500;
        const double radius = q_.radius;
        for (int a = 0; a < Dim; ++a)
            if (!(q_.p[a] - nd.regionLo[a] > radius && nd.regionHi[a] - q_.p[a] > radius))
                return false;
        return true;
    }

    double boxEstimate(const Node &nd) const
    {
        double sum = q_.rest;
        for (int a = 0; a < Dim; ++a) {
            double g = gap(q_.p[a], nd.lo[a], nd.hi[a]);
            sum += g * g;
        }
        return sum;
    }

    // The exact rule at the box's point nearest to p: every step of it is a
    // correctly rounded, monotone operation on a difference no larger than that of
    // any point in the box, so no point in the box can have a smaller distance.
    double boxExact(const Node &nd) const
    {
        double c[3] = {z_, z_, z_};
        for (int a = 0; a < Dim; ++a)
            c[a] = std::clamp(q_.p[a], nd.lo[a], nd.hi[a]);
        return criterionDistance(SortCriterion::LastPart, *q_.start, q_.p[0], q_.p[1], q_.p[2],
                                 c[0], c[1], c[2]);
    }

    bool pruned(const Node &nd, double estimate)
    {
        if (nd.alive == 0) return true;
        if (!q_.found) return false;
        if (estimate > q_.above) return true;
        // Only entries of higher index tie: the box is out if none can be nearer.
        return nd.minIndex > q_.bestIndex && estimate >= q_.below && boxExact(nd) >= exactBest();
    }

    void visit(std::int32_t node)
    {
        if (node >= firstLeaf_) {
            scanLeaf(node);
            return;
        }
        std::int32_t a = 2 * node + 1, b = a + 1;
        double ea = boxEstimate(nodes_[a]), eb = boxEstimate(nodes_[b]);
        if (eb < ea || (eb == ea && nodes_[b].minIndex < nodes_[a].minIndex)) {
            std::swap(a, b);
            std::swap(ea, eb);
        }
        if (!pruned(nodes_[a], ea)) visit(a);
        if (!pruned(nodes_[b], eb)) visit(b);
    }

    double exactAt(std::size_t i) const
    {
        const Item &e = pts_[i];
        double c[3] = {z_, z_, z_};
        for (int a = 0; a < Dim; ++a)
            c[a] = e.c[a];
        return criterionDistance(SortCriterion::LastPart, *q_.start, q_.p[0], q_.p[1], q_.p[2],
                                 c[0], c[1], c[2]);
    }

    double exactBest()
    {
        if (!q_.exactKnown) {
            q_.best = exactAt(q_.pos);
            q_.exactKnown = true;
        }
        return q_.best;
    }

    void take(std::int32_t node, std::size_t i, double estimate)
    {
        q_.found = true;
        q_.bestEstimate = estimate;
        q_.radius = -1;
        q_.bestIndex = pts_[i].index;
        q_.above = estimate * (1 + relSlack) + absFloor;
        q_.below = estimate * (1 - relSlack) - absFloor;
        q_.exactKnown = false;
        q_.pos = i;
        q_.leaf = node;
    }

    // The exact rule decides only where the estimates are too close to tell.
    void consider(std::int32_t node, std::size_t i, double estimate)
    {
        if (!q_.found || estimate < q_.below) {
            take(node, i, estimate);
            return;
        }
        double d = exactAt(i), best = exactBest();
        if (d < best || (d == best && pts_[i].index < q_.bestIndex)) {
            take(node, i, estimate);
            q_.best = d;
            q_.exactKnown = true;
        }
    }

    void prefetchLeaf(std::int32_t leaf) const
    {
        const char *at =
            reinterpret_cast<const char *>(pts_.data() + leafStart_[leaf - firstLeaf_]);
        const char *end = at + static_cast<std::size_t>(nodes_[leaf].alive) * sizeof(Item);
        for (; at < end; at += 64)
            __builtin_prefetch(at);
    }

    // The query in locals: consider() writes members, after which the compiler
    // would load them again for every entry. Until one is found, above is infinite.
    void scanLeaf(std::int32_t node)
    {
        const Item *pts = pts_.data();
        std::size_t begin = leafStart_[node - firstLeaf_];
        std::size_t end = begin + static_cast<std::size_t>(nodes_[node].alive);
        double p[Dim];
        for (int a = 0; a < Dim; ++a)
            p[a] = q_.p[a];
        const double rest = q_.rest;
        double above = q_.above;
        for (std::size_t i = begin; i < end; ++i) {
            double v = rest;
            for (int a = 0; a < Dim; ++a) {
                double d = p[a] - pts[i].c[a];
                v += d * d;
            }
            if (v <= above) {
                consider(node, i, v);
                above = q_.above;
            }
        }
    }

    void remove(std::int32_t leaf, std::size_t pos)
    {
        Node &nd = nodes_[leaf];
        std::size_t begin = leafStart_[leaf - firstLeaf_];
        std::size_t last = begin + static_cast<std::size_t>(nd.alive) - 1;
        const std::int32_t removed = pts_[pos].index;
        // The taken entry is not needed again: the last live one fills its place.
        pts_[pos] = pts_[last];
        if constexpr (Dormant) {
            posOf_[static_cast<std::size_t>(pts_[pos].index)] = pos;
            // The sleeping ones follow the live ones: the last of them closes the gap.
            const auto asleep =
                static_cast<std::size_t>(sleeping_[static_cast<std::size_t>(leaf - firstLeaf_)]);
            if (asleep > 0) {
                pts_[last] = pts_[last + asleep];
                posOf_[static_cast<std::size_t>(pts_[last].index)] = last;
            }
        }
        dropLive(leaf, removed);
    }

    void swapEntries(std::size_t a, std::size_t b);

    // One live entry fewer in the leaf and above; removed was its index.
    void dropLive(std::int32_t leaf, std::int32_t removed)
    {
        Node &nd = nodes_[leaf];
        std::size_t begin = leafStart_[leaf - firstLeaf_];
        std::size_t last = begin + static_cast<std::size_t>(nd.alive) - 1;
        --nd.alive;
        // The lowest index changes only up to the first node where it was another's.
        bool lowest = nd.minIndex == removed;
        if (lowest) {
            nd.minIndex = noIndex;
            for (std::size_t i = begin; i < last; ++i)
                nd.minIndex = std::min(nd.minIndex, pts_[i].index);
        }
        for (std::int32_t node = leaf; node > 0;) {
            node = (node - 1) / 2;
            Node &up = nodes_[node];
            --up.alive;
            lowest = lowest && up.minIndex == removed;
            if (lowest)
                up.minIndex =
                    std::min(nodes_[2 * node + 1].minIndex, nodes_[2 * node + 2].minIndex);
        }
    }

    Uninitialized<Item> pts_;
    // Dormant trees: where each entry lies, its leaf, and the sleeping ones per leaf.
    // On large pages, as the entries are.
    BulkVector<std::size_t> posOf_;
    BulkVector<std::int32_t> leafOf_;
    std::vector<std::int32_t> sleeping_;
    BulkVector<Node> nodes_;
    std::vector<std::size_t> leafStart_;
    std::int32_t firstLeaf_ = 0;
    std::int32_t lastLeaf_ = -1; // the leaf that holds the last exit; none before the first
    std::int64_t lastCarried_ = -1;
    double z_;
    Query q_;
    TreeVerdict verdict_ = TreeVerdict::Usable;
};

// Built in entrytree.cpp: every tree the orders use.
extern template class EntryTree<2>;
extern template class EntryTree<3>;
extern template class EntryTree<2, true>;
extern template class EntryTree<3, true>;

} // namespace entrytree
