#include "chainlist.h"

#include <algorithm>
#include <cmath>

namespace {

// Room between neighbouring labels and ranks: that many halvings before they are laid
// out anew. Groups are few, so theirs can be wide.
constexpr std::int64_t spacing = std::int64_t(1) << 20;
constexpr std::int64_t rankSpacing = std::int64_t(1) << 24;
constexpr std::int64_t groupSpacing = std::int64_t(1) << 40;
// Ranks beyond this are laid out anew, long before they could overflow.
constexpr std::int64_t farthestRank = std::int64_t(1) << 60;

} // namespace

ChainList::ChainList(std::span<const std::int32_t> sequence)
{
    const auto n = sequence.size();
    // A long move walks up to half a segment at each of its splits and merges, and up to
    // half a group of segments at each of its group splits. The nodes lie all over memory
    // and the segments in a few small arrays, so segments are kept short and groups long.
    block_ = std::max<std::int64_t>(16, static_cast<std::int64_t>(std::sqrt(double(n)) / 16));
    groupBlock_ =
        std::max<std::int64_t>(8, static_cast<std::int64_t>(std::sqrt(double(n) / double(block_))));
    next_.resize(n);
    prev_.resize(n);
    seg_.resize(n);
    label_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto v = sequence[k];
        prev_[v] = k > 0 ? sequence[k - 1] : -1;
        next_[v] = k + 1 < n ? sequence[k + 1] : -1;
    }
    rebuild();
}

// The two levels in the one form the splits, merges and layouts take: by member (a node
// or a segment), its slot, its place there (label or rank) and its neighbours; the slots'
// spacing and block; and what each level does besides when a slot is opened, linked,
// unlinked, split off or merged into.
struct ChainList::Segments {
    static constexpr std::int64_t gap = spacing;
    static ChainLevel &slots(ChainList &c) { return c.segmentLevel_; }
    static BulkVector<std::int32_t> &slotOf(ChainList &c) { return c.seg_; }
    static BulkVector<std::int64_t> &placeOf(ChainList &c) { return c.label_; }
    static std::int32_t next(const ChainList &c, std::int32_t u) { return c.next(u); }
    static std::int32_t prev(const ChainList &c, std::int32_t u) { return c.prev(u); }
    static std::int64_t block(const ChainList &c) { return c.block_; }
    // The chain's first node, found from node 0.
    static std::int32_t firstMember(const ChainList &c)
    {
        if (c.next_.empty()) return -1;
        std::int32_t head = 0;
        while (c.prev(head) >= 0)
            head = c.prev(head);
        return head;
    }
    static std::int64_t slotRank(std::int32_t) { return 0; }
    static void cleared(ChainList &c) { c.group_.clear(); }
    static void opened(ChainList &c) { c.group_.push_back(0); }
    static std::int32_t take(ChainList &c) { return c.newSegment(); }
    static void linkAfter(ChainList &c, std::int32_t s, std::int32_t t) { c.linkAfter(s, t); }
    static void linkBefore(ChainList &c, std::int32_t s, std::int32_t t) { c.linkBefore(s, t); }
    static void unlink(ChainList &c, std::int32_t s) { c.unlink(s); }
    // A group grown too long is split in two.
    static void splitOff(ChainList &c, std::int32_t s, std::int32_t)
    {
        const std::int32_t g = c.group_[s];
        if (c.groupLevel_.size[g] > 2 * c.groupBlock_) {
            std::int32_t mid = c.groupLevel_.first[g];
            for (std::int32_t k = c.groupLevel_.size[g] / 2; k > 0; --k)
                mid = c.segmentLevel_.next[mid];
            c.splitBefore<Groups>(mid);
        }
    }
    static void merged(ChainList &, std::int32_t) {}
};

struct ChainList::Groups {
    static constexpr std::int64_t gap = rankSpacing;
    static ChainLevel &slots(ChainList &c) { return c.groupLevel_; }
    static std::vector<std::int32_t> &slotOf(ChainList &c) { return c.group_; }
    static std::vector<std::int64_t> &placeOf(ChainList &c) { return c.segmentLevel_.rank; }
    static std::int32_t next(const ChainList &c, std::int32_t s) { return c.segmentLevel_.next[s]; }
    static std::int32_t prev(const ChainList &c, std::int32_t s) { return c.segmentLevel_.prev[s]; }
    static std::int64_t block(const ChainList &c) { return c.groupBlock_; }
    static std::int32_t firstMember(const ChainList &c) { return c.segmentLevel_.head; }
    static std::int64_t slotRank(std::int32_t g) { return g * groupSpacing; }
    static void cleared(ChainList &) {}
    static void opened(ChainList &) {}
    static std::int32_t take(ChainList &c) { return c.newGroup(); }
    static void linkAfter(ChainList &c, std::int32_t g, std::int32_t t)
    {
        c.groupLevel_.linkAfter(g, t);
    }
    static void linkBefore(ChainList &c, std::int32_t g, std::int32_t t)
    {
        c.groupLevel_.linkBefore(g, t);
    }
    static void unlink(ChainList &c, std::int32_t g) { c.groupLevel_.unlink(g); }
    static void splitOff(ChainList &c, std::int32_t, std::int32_t t) { c.rankGroups(t, t, 1); }
    static void merged(ChainList &c, std::int32_t g) { c.fitGroup(g); }
};

// Lays level L out afresh from its members' links: blocks in chain order, even gaps.
template <class L> void ChainList::layOut()
{
    ChainLevel &l = L::slots(*this);
    auto &slotOf = L::slotOf(*this);
    auto &placeOf = L::placeOf(*this);
    l.clear();
    L::cleared(*this);
    const std::int32_t head = L::firstMember(*this);
    l.head = head >= 0 ? 0 : -1;
    std::int64_t k = 0;
    for (std::int32_t u = head; u >= 0; u = L::next(*this, u), ++k) {
        if (k % L::block(*this) == 0) {
            const auto s = static_cast<std::int32_t>(l.first.size());
            l.first.push_back(u);
            l.last.push_back(u);
            l.size.push_back(0);
            l.prev.push_back(s - 1);
            l.next.push_back(-1);
            if (s > 0) l.next[s - 1] = s;
            l.rank.push_back(L::slotRank(s));
            L::opened(*this);
            ++l.count;
        }
        slotOf[u] = static_cast<std::int32_t>(l.first.size() - 1);
        placeOf[u] = (k % L::block(*this)) * L::gap;
        l.last.back() = u;
        ++l.size.back();
    }
}

// Lays the segments out afresh from the links, and the groups from them.
void ChainList::rebuild()
{
    layOut<Segments>();
    layOut<Groups>();
}

std::vector<std::int32_t> ChainList::sequence() const
{
    std::vector<std::int32_t> out;
    out.reserve(next_.size());
    if (next_.empty()) return out;
    // Never more than every node, whatever the links say.
    for (std::int32_t v = segmentLevel_.first[segmentLevel_.head];
         v >= 0 && out.size() < next_.size(); v = next(v))
        out.push_back(v);
    return out;
}

std::int32_t ChainList::newSegment()
{
    const auto [s, fresh] = segmentLevel_.take();
    if (fresh) group_.push_back(-1);
    return s;
}

std::int32_t ChainList::newGroup()
{
    return groupLevel_.take().first;
}

// Puts segment t, in no list, after s, into s's group.
void ChainList::linkAfter(std::int32_t s, std::int32_t t)
{
    segmentLevel_.linkAfter(s, t);
    const std::int32_t g = group_[s];
    group_[t] = g;
    ++groupLevel_.size[g];
    if (groupLevel_.last[g] == s) groupLevel_.last[g] = t;
    rankInGroup(t);
}

// Puts segment t, in no list, before s, into s's group.
void ChainList::linkBefore(std::int32_t s, std::int32_t t)
{
    segmentLevel_.linkBefore(s, t);
    const std::int32_t g = group_[s];
    group_[t] = g;
    ++groupLevel_.size[g];
    if (groupLevel_.first[g] == s) groupLevel_.first[g] = t;
    rankInGroup(t);
}

void ChainList::unlink(std::int32_t s)
{
    const std::int32_t p = segmentLevel_.prev[s], n = segmentLevel_.next[s];
    segmentLevel_.unlink(s);
    const std::int32_t g = group_[s];
    if (--groupLevel_.size[g] == 0) {
        groupLevel_.unlink(g);
        return;
    }
    if (groupLevel_.first[g] == s) groupLevel_.first[g] = n;
    if (groupLevel_.last[g] == s) groupLevel_.last[g] = p;
}

// Ranks segment t, linked in its group, between its neighbours there.
void ChainList::rankInGroup(std::int32_t t)
{
    const std::int32_t g = group_[t];
    const bool isFirst = groupLevel_.first[g] == t, isLast = groupLevel_.last[g] == t;
    const std::int32_t p = segmentLevel_.prev[t], n = segmentLevel_.next[t];
    if (isFirst && isLast) {
        segmentLevel_.rank[t] = 0;
    } else if (isFirst) {
        segmentLevel_.rank[t] = segmentLevel_.rank[n] - rankSpacing;
    } else if (isLast) {
        segmentLevel_.rank[t] = segmentLevel_.rank[p] + rankSpacing;
    } else {
        const std::int64_t low = segmentLevel_.rank[p], high = segmentLevel_.rank[n];
        if (high - low < 2) {
            rankGroup(g);
            return;
        }
        segmentLevel_.rank[t] = low + (high - low) / 2;
    }
    if (segmentLevel_.rank[t] < -farthestRank || segmentLevel_.rank[t] > farthestRank) rankGroup(g);
}

// Ranks the segments of group g evenly.
void ChainList::rankGroup(std::int32_t g)
{
    std::int64_t r = 0;
    for (std::int32_t s = groupLevel_.first[g];; s = segmentLevel_.next[s]) {
        segmentLevel_.rank[s] = r;
        r += rankSpacing;
        if (s == groupLevel_.last[g]) break;
    }
}

// Ranks group g's segments anew should its ends have strayed too far.
void ChainList::fitGroup(std::int32_t g)
{
    if (segmentLevel_.rank[groupLevel_.first[g]] < -farthestRank ||
        segmentLevel_.rank[groupLevel_.last[g]] > farthestRank)
        rankGroup(g);
}

void ChainList::rerankGroups()
{
    std::int32_t g = groupLevel_.head;
    for (std::int64_t r = 0; g >= 0; g = groupLevel_.next[g], ++r)
        groupLevel_.rank[g] = r * groupSpacing;
}

// Ranks the count linked groups from .. to evenly between the ranks of their neighbours.
void ChainList::rankGroups(std::int32_t from, std::int32_t to, std::int64_t count)
{
    const std::int32_t p = groupLevel_.prev[from], n = groupLevel_.next[to];
    const std::int64_t room = (count + 1) * groupSpacing;
    std::int64_t low = p >= 0 ? groupLevel_.rank[p] : 0;
    std::int64_t high = n >= 0 ? groupLevel_.rank[n] : low + room;
    if (p < 0) low = high - room;
    if (high - low <= count || low < -farthestRank || high > farthestRank) {
        rerankGroups();
        return;
    }
    const std::int64_t step = (high - low) / (count + 1);
    std::int64_t r = low;
    for (std::int32_t g = from;; g = groupLevel_.next[g]) {
        groupLevel_.rank[g] = r += step;
        if (g == to) break;
    }
}

void ChainList::relabel(std::int32_t s)
{
    std::int64_t label = 0;
    for (std::int32_t u = segmentLevel_.first[s];; u = next(u)) {
        label_[u] = label;
        label += spacing;
        if (u == segmentLevel_.last[s]) break;
    }
}

// Takes v out of the chain and its segment; the labels of the others stay.
void ChainList::cutOut(std::int32_t v)
{
    const std::int32_t p = prev_[v], n = next_[v];
    if (p >= 0) next_[p] = n;
    if (n >= 0) prev_[n] = p;
    const std::int32_t s = seg_[v];
    if (--segmentLevel_.size[s] == 0) {
        unlink(s);
        return;
    }
    if (segmentLevel_.first[s] == v) segmentLevel_.first[s] = n;
    if (segmentLevel_.last[s] == v) segmentLevel_.last[s] = p;
}

// Puts v, which is in no chain, after c, into c's segment between the labels around it.
void ChainList::insertAfter(std::int32_t c, std::int32_t v)
{
    const std::int32_t s = seg_[c];
    const std::int32_t cn = next_[c];
    const bool lastOfSegment = segmentLevel_.last[s] == c;
    if (!lastOfSegment && label_[cn] - label_[c] < 2) relabel(s);
    const std::int64_t high = lastOfSegment ? label_[c] + 2 * spacing : label_[cn];
    label_[v] = label_[c] + (high - label_[c]) / 2;
    seg_[v] = s;
    prev_[v] = c;
    next_[v] = cn;
    next_[c] = v;
    if (cn >= 0) prev_[cn] = v;
    if (lastOfSegment) segmentLevel_.last[s] = v;
    if (++segmentLevel_.size[s] > 2 * block_) splitHalf(s);
}

void ChainList::splitHalf(std::int32_t s)
{
    std::int32_t mid = segmentLevel_.first[s];
    for (std::int32_t k = segmentLevel_.size[s] / 2; k > 0; --k)
        mid = next(mid);
    splitBefore<Segments>(mid);
}

// Makes member v the first of a slot of level L; the side that its places show shorter
// gets the new slot, counted as it is walked.
template <class L> void ChainList::splitBefore(std::int32_t v)
{
    ChainLevel &l = L::slots(*this);
    auto &slotOf = L::slotOf(*this);
    const auto &placeOf = L::placeOf(*this);
    const std::int32_t s = slotOf[v];
    if (l.first[s] == v) return;
    const std::int64_t at = placeOf[v];
    const bool tailShorter = placeOf[l.last[s]] - at < at - placeOf[l.first[s]];
    const std::int32_t t = L::take(*this);
    if (tailShorter) {
        l.first[t] = v;
        l.last[t] = l.last[s];
        l.last[s] = L::prev(*this, v);
        L::linkAfter(*this, s, t);
    } else {
        l.first[t] = l.first[s];
        l.last[t] = L::prev(*this, v);
        l.first[s] = v;
        L::linkBefore(*this, s, t);
    }
    std::int32_t count = 0;
    for (std::int32_t u = l.first[t];; u = L::next(*this, u)) {
        slotOf[u] = t;
        ++count;
        if (u == l.last[t]) break;
    }
    l.size[t] = count;
    l.size[s] -= count;
    L::splitOff(*this, s, t);
}

// Joins slot a of level L with the one after it; the smaller's members are placed anew.
template <class L> void ChainList::mergeAfter(std::int32_t a)
{
    ChainLevel &l = L::slots(*this);
    auto &slotOf = L::slotOf(*this);
    auto &placeOf = L::placeOf(*this);
    const std::int32_t b = l.next[a];
    if (l.size[a] >= l.size[b]) {
        std::int64_t place = placeOf[l.last[a]];
        for (std::int32_t u = l.first[b];; u = L::next(*this, u)) {
            slotOf[u] = a;
            placeOf[u] = place += L::gap;
            if (u == l.last[b]) break;
        }
        l.last[a] = l.last[b];
        l.size[a] += l.size[b];
        L::unlink(*this, b);
        L::merged(*this, a);
    } else {
        std::int64_t place = placeOf[l.first[b]];
        for (std::int32_t u = l.last[a];; u = L::prev(*this, u)) {
            slotOf[u] = b;
            placeOf[u] = place -= L::gap;
            if (u == l.first[a]) break;
        }
        l.first[b] = l.first[a];
        l.size[b] += l.size[a];
        L::unlink(*this, a);
        L::merged(*this, b);
    }
}

// Joins v's segment with its neighbours where together they fit in a block, and its
// group likewise, so that long moves do not leave the lists ever longer.
void ChainList::tidy(std::int32_t v)
{
    // Only a small segment or group is worth its walk.
    auto worth = [](std::int64_t sa, std::int64_t sb, std::int64_t most) {
        return std::min(sa, sb) <= most / 4 && sa + sb <= most;
    };
    std::int32_t s = segOf(v);
    const std::int32_t n = segmentLevel_.next[s];
    if (n >= 0 && worth(segmentLevel_.size[s], segmentLevel_.size[n], block_))
        mergeAfter<Segments>(s);
    s = segOf(v);
    const std::int32_t p = segmentLevel_.prev[s];
    if (p >= 0 && worth(segmentLevel_.size[p], segmentLevel_.size[s], block_))
        mergeAfter<Segments>(p);
    std::int32_t g = group_[segOf(v)];
    const std::int32_t gn = groupLevel_.next[g];
    if (gn >= 0 && worth(groupLevel_.size[g], groupLevel_.size[gn], groupBlock_))
        mergeAfter<Groups>(g);
    g = group_[segOf(v)];
    const std::int32_t gp = groupLevel_.prev[g];
    if (gp >= 0 && worth(groupLevel_.size[gp], groupLevel_.size[g], groupBlock_))
        mergeAfter<Groups>(gp);
}

void ChainList::moveLong(std::int32_t first, std::int32_t last, std::int32_t c)
{
    const std::int32_t before = prev(first), after = next(last), cn = next(c);
    splitBefore<Segments>(first);
    if (after >= 0) splitBefore<Segments>(after);
    if (cn >= 0) splitBefore<Segments>(cn);
    const std::int32_t sf = segOf(first), sl = segOf(last), sc = segOf(c);
    const std::int32_t sb = before >= 0 ? segOf(before) : -1, sa = after >= 0 ? segOf(after) : -1;
    const std::int32_t scn = cn >= 0 ? segOf(cn) : -1;
    // The path and the block it passes become whole groups.
    splitBefore<Groups>(sf);
    if (sa >= 0) splitBefore<Groups>(sa);
    if (scn >= 0) splitBefore<Groups>(scn);
    auto groupOf = [&](std::int32_t s) { return s >= 0 ? group_[s] : -1; };
    const std::int32_t gf = groupOf(sf), gl = groupOf(sl), gc = groupOf(sc), gb = groupOf(sb),
                       ga = groupOf(sa), gcn = groupOf(scn);
    const bool forward = groupLevel_.rank[gc] > groupLevel_.rank[gl];
    // The other block, which changes places with the path: after it or before it.
    const std::int32_t otherFrom = forward ? ga : gcn, otherTo = forward ? gc : gb;

    if (before >= 0) next_[before] = after;
    if (after >= 0) prev_[after] = before;
    next_[c] = first;
    prev_[first] = c;
    next_[last] = cn;
    if (cn >= 0) prev_[cn] = last;

    segmentLevel_.moveRun(sb, sf, sl, sa, sc, scn);
    groupLevel_.moveRun(gb, gf, gl, ga, gc, gcn);

    // The block with fewer groups takes new ranks between its new neighbours.
    bool pathShorter = false;
    std::int64_t count = 1;
    for (std::int32_t u = gf, w = otherFrom;;
         u = groupLevel_.next[u], w = groupLevel_.next[w], ++count) {
        if (u == gl) {
            pathShorter = true;
            break;
        }
        if (w == otherTo) break;
    }
    if (pathShorter)
        rankGroups(gf, gl, count);
    else
        rankGroups(otherFrom, otherTo, count);

    for (std::int32_t v : {first, last, c, before, after})
        if (v >= 0) tidy(v);
    // Should the segments or groups still pile up, one pass lays them out afresh.
    if (segmentLevel_.count > 4 * (static_cast<std::int64_t>(next_.size()) / block_) + 64)
        rebuild();
    else if (groupLevel_.count > 4 * (segmentLevel_.count / groupBlock_) + 16)
        layOut<Groups>();
}

void ChainList::move(std::int32_t first, std::int32_t last, std::int32_t c, bool turned)
{
    path_.clear();
    for (std::int32_t u = first;; u = next(u)) {
        path_.push_back(u);
        if (u == last) break;
        if (static_cast<std::int64_t>(path_.size()) >= shortPath) {
            moveLong(first, last, c);
            if (turned) turn(first, last);
            return;
        }
    }
    if (turned) std::reverse(path_.begin(), path_.end());
    for (std::int32_t u : path_)
        cutOut(u);
    for (std::int32_t u : path_) {
        insertAfter(c, u);
        c = u;
    }
}

void ChainList::turn(std::int32_t first, std::int32_t last)
{
    // The path's places, each a segment and a label, taken by its nodes in turned order.
    path_.clear();
    for (std::int32_t u = first;; u = next(u)) {
        path_.push_back(u);
        if (u == last) break;
    }
    const std::size_t k = path_.size();
    const std::int32_t before = prev(first), after = next(last);
    std::vector<std::int32_t> seg(k), ends(k);
    std::vector<std::int64_t> label(k);
    for (std::size_t i = 0; i < k; ++i) {
        const auto u = path_[i];
        seg[i] = seg_[u];
        label[i] = label_[u];
        const auto su = seg_[u];
        ends[i] = (segmentLevel_.first[su] == path_[i] ? 1 : 0) |
                  (segmentLevel_.last[su] == path_[i] ? 2 : 0);
    }
    for (std::size_t i = 0; i < k; ++i) {
        const std::int32_t v = path_[k - 1 - i];
        const auto su = seg[i];
        seg_[v] = seg[i];
        label_[v] = label[i];
        if (ends[i] & 1) segmentLevel_.first[su] = v;
        if (ends[i] & 2) segmentLevel_.last[su] = v;
        prev_[v] = i == 0 ? before : path_[k - i];
        next_[v] = i + 1 == k ? after : path_[k - 2 - i];
    }
    if (before >= 0) next_[before] = last;
    if (after >= 0) prev_[after] = first;
}
