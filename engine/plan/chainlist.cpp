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
        const auto v = static_cast<std::size_t>(sequence[k]);
        prev_[v] = k > 0 ? sequence[k - 1] : -1;
        next_[v] = k + 1 < n ? sequence[k + 1] : -1;
    }
    rebuild();
}

// Lays the segments out afresh from the links: blocks in chain order, even gaps.
void ChainList::rebuild()
{
    segmentLevel_.first.clear();
    segmentLevel_.last.clear();
    segmentLevel_.size.clear();
    segmentLevel_.next.clear();
    segmentLevel_.prev.clear();
    segmentLevel_.rank.clear();
    group_.clear();
    segmentLevel_.spare.clear();
    segmentLevel_.count = 0;
    segmentLevel_.head = -1;
    if (next_.empty()) {
        regroup();
        return;
    }
    segmentLevel_.head = 0;
    std::int32_t head = 0;
    while (prev(head) >= 0)
        head = prev(head);
    std::int64_t k = 0;
    for (std::int32_t v = head; v >= 0; v = next(v), ++k) {
        if (k % block_ == 0) {
            const auto s = static_cast<std::int32_t>(segmentLevel_.first.size());
            segmentLevel_.first.push_back(v);
            segmentLevel_.last.push_back(v);
            segmentLevel_.size.push_back(0);
            segmentLevel_.prev.push_back(s - 1);
            segmentLevel_.next.push_back(-1);
            if (s > 0) segmentLevel_.next[static_cast<std::size_t>(s) - 1] = s;
            segmentLevel_.rank.push_back(0);
            group_.push_back(0);
            ++segmentLevel_.count;
        }
        const auto s = static_cast<std::int32_t>(segmentLevel_.first.size() - 1);
        seg_[static_cast<std::size_t>(v)] = s;
        label_[static_cast<std::size_t>(v)] = (k % block_) * spacing;
        segmentLevel_.last.back() = v;
        ++segmentLevel_.size.back();
    }
    regroup();
}

// Lays the groups out afresh from the segment list: runs in list order, even gaps.
void ChainList::regroup()
{
    groupLevel_.first.clear();
    groupLevel_.last.clear();
    groupLevel_.size.clear();
    groupLevel_.next.clear();
    groupLevel_.prev.clear();
    groupLevel_.rank.clear();
    groupLevel_.spare.clear();
    groupLevel_.count = 0;
    groupLevel_.head = segmentLevel_.head >= 0 ? 0 : -1;
    std::int64_t k = 0;
    for (std::int32_t s = segmentLevel_.head; s >= 0; s = segmentLevel_.next[static_cast<std::size_t>(s)], ++k) {
        if (k % groupBlock_ == 0) {
            const auto g = static_cast<std::int32_t>(groupLevel_.first.size());
            groupLevel_.first.push_back(s);
            groupLevel_.last.push_back(s);
            groupLevel_.size.push_back(0);
            groupLevel_.prev.push_back(g - 1);
            groupLevel_.next.push_back(-1);
            if (g > 0) groupLevel_.next[static_cast<std::size_t>(g) - 1] = g;
            groupLevel_.rank.push_back(g * groupSpacing);
            ++groupLevel_.count;
        }
        const auto su = static_cast<std::size_t>(s);
        group_[su] = static_cast<std::int32_t>(groupLevel_.first.size() - 1);
        segmentLevel_.rank[su] = (k % groupBlock_) * rankSpacing;
        groupLevel_.last.back() = s;
        ++groupLevel_.size.back();
    }
}

std::vector<std::int32_t> ChainList::sequence() const
{
    std::vector<std::int32_t> out;
    out.reserve(next_.size());
    if (next_.empty()) return out;
    // Never more than every node, whatever the links say.
    for (std::int32_t v = segmentLevel_.first[static_cast<std::size_t>(segmentLevel_.head)];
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
    const auto su = static_cast<std::size_t>(s), tu = static_cast<std::size_t>(t);
    segmentLevel_.linkAfter(s, t);
    const std::int32_t g = group_[su];
    const auto gu = static_cast<std::size_t>(g);
    group_[tu] = g;
    ++groupLevel_.size[gu];
    if (groupLevel_.last[gu] == s) groupLevel_.last[gu] = t;
    rankInGroup(t);
}

// Puts segment t, in no list, before s, into s's group.
void ChainList::linkBefore(std::int32_t s, std::int32_t t)
{
    const auto su = static_cast<std::size_t>(s), tu = static_cast<std::size_t>(t);
    segmentLevel_.linkBefore(s, t);
    const std::int32_t g = group_[su];
    const auto gu = static_cast<std::size_t>(g);
    group_[tu] = g;
    ++groupLevel_.size[gu];
    if (groupLevel_.first[gu] == s) groupLevel_.first[gu] = t;
    rankInGroup(t);
}

void ChainList::unlink(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    const std::int32_t p = segmentLevel_.prev[su], n = segmentLevel_.next[su];
    segmentLevel_.unlink(s);
    const std::int32_t g = group_[su];
    const auto gu = static_cast<std::size_t>(g);
    if (--groupLevel_.size[gu] == 0) {
        groupLevel_.unlink(g);
        return;
    }
    if (groupLevel_.first[gu] == s) groupLevel_.first[gu] = n;
    if (groupLevel_.last[gu] == s) groupLevel_.last[gu] = p;
}

// Ranks segment t, linked in its group, between its neighbours there.
void ChainList::rankInGroup(std::int32_t t)
{
    const auto tu = static_cast<std::size_t>(t);
    const std::int32_t g = group_[tu];
    const auto gu = static_cast<std::size_t>(g);
    const bool isFirst = groupLevel_.first[gu] == t, isLast = groupLevel_.last[gu] == t;
    const std::int32_t p = segmentLevel_.prev[tu], n = segmentLevel_.next[tu];
    if (isFirst && isLast) {
        segmentLevel_.rank[tu] = 0;
    } else if (isFirst) {
        segmentLevel_.rank[tu] = segmentLevel_.rank[static_cast<std::size_t>(n)] - rankSpacing;
    } else if (isLast) {
        segmentLevel_.rank[tu] = segmentLevel_.rank[static_cast<std::size_t>(p)] + rankSpacing;
    } else {
        const std::int64_t low = segmentLevel_.rank[static_cast<std::size_t>(p)],
                           high = segmentLevel_.rank[static_cast<std::size_t>(n)];
        if (high - low < 2) {
            rankGroup(g);
            return;
        }
        segmentLevel_.rank[tu] = low + (high - low) / 2;
    }
    if (segmentLevel_.rank[tu] < -farthestRank || segmentLevel_.rank[tu] > farthestRank) rankGroup(g);
}

// Ranks the segments of group g evenly.
void ChainList::rankGroup(std::int32_t g)
{
    const auto gu = static_cast<std::size_t>(g);
    std::int64_t r = 0;
    for (std::int32_t s = groupLevel_.first[gu];; s = segmentLevel_.next[static_cast<std::size_t>(s)]) {
        segmentLevel_.rank[static_cast<std::size_t>(s)] = r;
        r += rankSpacing;
        if (s == groupLevel_.last[gu]) break;
    }
}

// Ranks group g's segments anew should its ends have strayed too far.
void ChainList::fitGroup(std::int32_t g)
{
    const auto gu = static_cast<std::size_t>(g);
    if (segmentLevel_.rank[static_cast<std::size_t>(groupLevel_.first[gu])] < -farthestRank ||
        segmentLevel_.rank[static_cast<std::size_t>(groupLevel_.last[gu])] > farthestRank)
        rankGroup(g);
}

void ChainList::rerankGroups()
{
    std::int32_t g = groupLevel_.head;
    for (std::int64_t r = 0; g >= 0; g = groupLevel_.next[static_cast<std::size_t>(g)], ++r)
        groupLevel_.rank[static_cast<std::size_t>(g)] = r * groupSpacing;
}

// Ranks the count linked groups from .. to evenly between the ranks of their neighbours.
void ChainList::rankGroups(std::int32_t from, std::int32_t to, std::int64_t count)
{
    const std::int32_t p = groupLevel_.prev[static_cast<std::size_t>(from)],
                       n = groupLevel_.next[static_cast<std::size_t>(to)];
    const std::int64_t room = (count + 1) * groupSpacing;
    std::int64_t low = p >= 0 ? groupLevel_.rank[static_cast<std::size_t>(p)] : 0;
    std::int64_t high = n >= 0 ? groupLevel_.rank[static_cast<std::size_t>(n)] : low + room;
    if (p < 0) low = high - room;
    if (high - low <= count || low < -farthestRank || high > farthestRank) {
        rerankGroups();
        return;
    }
    const std::int64_t step = (high - low) / (count + 1);
    std::int64_t r = low;
    for (std::int32_t g = from;; g = groupLevel_.next[static_cast<std::size_t>(g)]) {
        groupLevel_.rank[static_cast<std::size_t>(g)] = r += step;
        if (g == to) break;
    }
}

// Makes segment s the first of a group; the side that its ranks show shorter gets the
// new group, counted as it is walked.
void ChainList::splitGroupBefore(std::int32_t s)
{
    const std::int32_t g = group_[static_cast<std::size_t>(s)];
    const auto gu = static_cast<std::size_t>(g);
    if (groupLevel_.first[gu] == s) return;
    const std::int64_t at = segmentLevel_.rank[static_cast<std::size_t>(s)];
    const bool tailShorter = segmentLevel_.rank[static_cast<std::size_t>(groupLevel_.last[gu])] - at <
                             at - segmentLevel_.rank[static_cast<std::size_t>(groupLevel_.first[gu])];
    const std::int32_t t = newGroup();
    const auto tu = static_cast<std::size_t>(t);
    if (tailShorter) {
        groupLevel_.first[tu] = s;
        groupLevel_.last[tu] = groupLevel_.last[gu];
        groupLevel_.last[gu] = segmentLevel_.prev[static_cast<std::size_t>(s)];
        groupLevel_.linkAfter(g, t);
    } else {
        groupLevel_.first[tu] = groupLevel_.first[gu];
        groupLevel_.last[tu] = segmentLevel_.prev[static_cast<std::size_t>(s)];
        groupLevel_.first[gu] = s;
        groupLevel_.linkBefore(g, t);
    }
    std::int32_t count = 0;
    for (std::int32_t u = groupLevel_.first[tu];; u = segmentLevel_.next[static_cast<std::size_t>(u)]) {
        group_[static_cast<std::size_t>(u)] = t;
        ++count;
        if (u == groupLevel_.last[tu]) break;
    }
    groupLevel_.size[tu] = count;
    groupLevel_.size[gu] -= count;
    rankGroups(t, t, 1);
}

// Joins group a with the one after it; the smaller's segments are ranked anew.
void ChainList::mergeGroupAfter(std::int32_t a)
{
    const std::int32_t b = groupLevel_.next[static_cast<std::size_t>(a)];
    const auto au = static_cast<std::size_t>(a), bu = static_cast<std::size_t>(b);
    if (groupLevel_.size[au] >= groupLevel_.size[bu]) {
        std::int64_t r = segmentLevel_.rank[static_cast<std::size_t>(groupLevel_.last[au])];
        for (std::int32_t s = groupLevel_.first[bu];; s = segmentLevel_.next[static_cast<std::size_t>(s)]) {
            group_[static_cast<std::size_t>(s)] = a;
            segmentLevel_.rank[static_cast<std::size_t>(s)] = r += rankSpacing;
            if (s == groupLevel_.last[bu]) break;
        }
        groupLevel_.last[au] = groupLevel_.last[bu];
        groupLevel_.size[au] += groupLevel_.size[bu];
        groupLevel_.unlink(b);
        fitGroup(a);
    } else {
        std::int64_t r = segmentLevel_.rank[static_cast<std::size_t>(groupLevel_.first[bu])];
        for (std::int32_t s = groupLevel_.last[au];; s = segmentLevel_.prev[static_cast<std::size_t>(s)]) {
            group_[static_cast<std::size_t>(s)] = b;
            segmentLevel_.rank[static_cast<std::size_t>(s)] = r -= rankSpacing;
            if (s == groupLevel_.first[au]) break;
        }
        groupLevel_.first[bu] = groupLevel_.first[au];
        groupLevel_.size[bu] += groupLevel_.size[au];
        groupLevel_.unlink(a);
        fitGroup(b);
    }
}

void ChainList::relabel(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    std::int64_t label = 0;
    for (std::int32_t u = segmentLevel_.first[su];; u = next(u)) {
        label_[static_cast<std::size_t>(u)] = label;
        label += spacing;
        if (u == segmentLevel_.last[su]) break;
    }
}

// Takes v out of the chain and its segment; the labels of the others stay.
void ChainList::cutOut(std::int32_t v)
{
    const auto vu = static_cast<std::size_t>(v);
    const std::int32_t p = prev_[vu], n = next_[vu];
    if (p >= 0) next_[static_cast<std::size_t>(p)] = n;
    if (n >= 0) prev_[static_cast<std::size_t>(n)] = p;
    const std::int32_t s = seg_[vu];
    const auto su = static_cast<std::size_t>(s);
    if (--segmentLevel_.size[su] == 0) {
        unlink(s);
        return;
    }
    if (segmentLevel_.first[su] == v) segmentLevel_.first[su] = n;
    if (segmentLevel_.last[su] == v) segmentLevel_.last[su] = p;
}

// Puts v, which is in no chain, after c, into c's segment between the labels around it.
void ChainList::insertAfter(std::int32_t c, std::int32_t v)
{
    const auto cu = static_cast<std::size_t>(c), vu = static_cast<std::size_t>(v);
    const std::int32_t s = seg_[cu];
    const auto su = static_cast<std::size_t>(s);
    const std::int32_t cn = next_[cu];
    const bool lastOfSegment = segmentLevel_.last[su] == c;
    if (!lastOfSegment && label_[static_cast<std::size_t>(cn)] - label_[cu] < 2) relabel(s);
    const std::int64_t high =
        lastOfSegment ? label_[cu] + 2 * spacing : label_[static_cast<std::size_t>(cn)];
    label_[vu] = label_[cu] + (high - label_[cu]) / 2;
    seg_[vu] = s;
    prev_[vu] = c;
    next_[vu] = cn;
    next_[cu] = v;
    if (cn >= 0) prev_[static_cast<std::size_t>(cn)] = v;
    if (lastOfSegment) segmentLevel_.last[su] = v;
    if (++segmentLevel_.size[su] > 2 * block_) splitHalf(s);
}

void ChainList::splitHalf(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    std::int32_t mid = segmentLevel_.first[su];
    for (std::int32_t k = segmentLevel_.size[su] / 2; k > 0; --k)
        mid = next(mid);
    splitBefore(mid);
}

// Makes v the first node of a segment; the side that its labels show shorter gets the
// new segment, counted as it is walked. A group grown too long is split in two.
void ChainList::splitBefore(std::int32_t v)
{
    const std::int32_t s = seg_[static_cast<std::size_t>(v)];
    const auto su = static_cast<std::size_t>(s);
    if (segmentLevel_.first[su] == v) return;
    const std::int64_t at = label_[static_cast<std::size_t>(v)];
    const bool tailShorter = label_[static_cast<std::size_t>(segmentLevel_.last[su])] - at <
                             at - label_[static_cast<std::size_t>(segmentLevel_.first[su])];
    const std::int32_t t = newSegment();
    const auto tu = static_cast<std::size_t>(t);
    if (tailShorter) {
        segmentLevel_.first[tu] = v;
        segmentLevel_.last[tu] = segmentLevel_.last[su];
        segmentLevel_.last[su] = prev(v);
        linkAfter(s, t);
    } else {
        segmentLevel_.first[tu] = segmentLevel_.first[su];
        segmentLevel_.last[tu] = prev(v);
        segmentLevel_.first[su] = v;
        linkBefore(s, t);
    }
    std::int32_t count = 0;
    for (std::int32_t u = segmentLevel_.first[tu];; u = next(u)) {
        seg_[static_cast<std::size_t>(u)] = t;
        ++count;
        if (u == segmentLevel_.last[tu]) break;
    }
    segmentLevel_.size[tu] = count;
    segmentLevel_.size[su] -= count;
    const auto gu = static_cast<std::size_t>(group_[su]);
    if (groupLevel_.size[gu] > 2 * groupBlock_) {
        std::int32_t mid = groupLevel_.first[gu];
        for (std::int32_t k = groupLevel_.size[gu] / 2; k > 0; --k)
            mid = segmentLevel_.next[static_cast<std::size_t>(mid)];
        splitGroupBefore(mid);
    }
}

// Joins segment a with the one after it; the smaller is labelled anew.
void ChainList::mergeAfter(std::int32_t a)
{
    const std::int32_t b = segmentLevel_.next[static_cast<std::size_t>(a)];
    const auto au = static_cast<std::size_t>(a), bu = static_cast<std::size_t>(b);
    if (segmentLevel_.size[au] >= segmentLevel_.size[bu]) {
        std::int64_t label = label_[static_cast<std::size_t>(segmentLevel_.last[au])];
        for (std::int32_t u = segmentLevel_.first[bu];; u = next(u)) {
            seg_[static_cast<std::size_t>(u)] = a;
            label_[static_cast<std::size_t>(u)] = label += spacing;
            if (u == segmentLevel_.last[bu]) break;
        }
        segmentLevel_.last[au] = segmentLevel_.last[bu];
        segmentLevel_.size[au] += segmentLevel_.size[bu];
        unlink(b);
    } else {
        std::int64_t label = label_[static_cast<std::size_t>(segmentLevel_.first[bu])];
        for (std::int32_t u = segmentLevel_.last[au];; u = prev(u)) {
            seg_[static_cast<std::size_t>(u)] = b;
            label_[static_cast<std::size_t>(u)] = label -= spacing;
            if (u == segmentLevel_.first[au]) break;
        }
        segmentLevel_.first[bu] = segmentLevel_.first[au];
        segmentLevel_.size[bu] += segmentLevel_.size[au];
        unlink(a);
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
    const std::int32_t n = segmentLevel_.next[static_cast<std::size_t>(s)];
    if (n >= 0 &&
        worth(segmentLevel_.size[static_cast<std::size_t>(s)], segmentLevel_.size[static_cast<std::size_t>(n)], block_))
        mergeAfter(s);
    s = segOf(v);
    const std::int32_t p = segmentLevel_.prev[static_cast<std::size_t>(s)];
    if (p >= 0 &&
        worth(segmentLevel_.size[static_cast<std::size_t>(p)], segmentLevel_.size[static_cast<std::size_t>(s)], block_))
        mergeAfter(p);
    std::int32_t g = group_[static_cast<std::size_t>(segOf(v))];
    const std::int32_t gn = groupLevel_.next[static_cast<std::size_t>(g)];
    if (gn >= 0 && worth(groupLevel_.size[static_cast<std::size_t>(g)],
                         groupLevel_.size[static_cast<std::size_t>(gn)], groupBlock_))
        mergeGroupAfter(g);
    g = group_[static_cast<std::size_t>(segOf(v))];
    const std::int32_t gp = groupLevel_.prev[static_cast<std::size_t>(g)];
    if (gp >= 0 && worth(groupLevel_.size[static_cast<std::size_t>(gp)],
                         groupLevel_.size[static_cast<std::size_t>(g)], groupBlock_))
        mergeGroupAfter(gp);
}

void ChainList::moveLong(std::int32_t first, std::int32_t last, std::int32_t c)
{
    const std::int32_t before = prev(first), after = next(last), cn = next(c);
    splitBefore(first);
    if (after >= 0) splitBefore(after);
    if (cn >= 0) splitBefore(cn);
    const std::int32_t sf = segOf(first), sl = segOf(last), sc = segOf(c);
    const std::int32_t sb = before >= 0 ? segOf(before) : -1, sa = after >= 0 ? segOf(after) : -1;
    const std::int32_t scn = cn >= 0 ? segOf(cn) : -1;
    // The path and the block it passes become whole groups.
    splitGroupBefore(sf);
    if (sa >= 0) splitGroupBefore(sa);
    if (scn >= 0) splitGroupBefore(scn);
    auto groupOf = [&](std::int32_t s) {
        return s >= 0 ? group_[static_cast<std::size_t>(s)] : -1;
    };
    const std::int32_t gf = groupOf(sf), gl = groupOf(sl), gc = groupOf(sc), gb = groupOf(sb),
                       ga = groupOf(sa), gcn = groupOf(scn);
    const bool forward =
        groupLevel_.rank[static_cast<std::size_t>(gc)] > groupLevel_.rank[static_cast<std::size_t>(gl)];
    // The other block, which changes places with the path: after it or before it.
    const std::int32_t otherFrom = forward ? ga : gcn, otherTo = forward ? gc : gb;

    if (before >= 0) next_[static_cast<std::size_t>(before)] = after;
    if (after >= 0) prev_[static_cast<std::size_t>(after)] = before;
    next_[static_cast<std::size_t>(c)] = first;
    prev_[static_cast<std::size_t>(first)] = c;
    next_[static_cast<std::size_t>(last)] = cn;
    if (cn >= 0) prev_[static_cast<std::size_t>(cn)] = last;

    if (sb >= 0)
        segmentLevel_.next[static_cast<std::size_t>(sb)] = sa;
    else
        segmentLevel_.head = sa;
    if (sa >= 0) segmentLevel_.prev[static_cast<std::size_t>(sa)] = sb;
    segmentLevel_.next[static_cast<std::size_t>(sc)] = sf;
    segmentLevel_.prev[static_cast<std::size_t>(sf)] = sc;
    segmentLevel_.next[static_cast<std::size_t>(sl)] = scn;
    if (scn >= 0) segmentLevel_.prev[static_cast<std::size_t>(scn)] = sl;

    if (gb >= 0)
        groupLevel_.next[static_cast<std::size_t>(gb)] = ga;
    else
        groupLevel_.head = ga;
    if (ga >= 0) groupLevel_.prev[static_cast<std::size_t>(ga)] = gb;
    groupLevel_.next[static_cast<std::size_t>(gc)] = gf;
    groupLevel_.prev[static_cast<std::size_t>(gf)] = gc;
    groupLevel_.next[static_cast<std::size_t>(gl)] = gcn;
    if (gcn >= 0) groupLevel_.prev[static_cast<std::size_t>(gcn)] = gl;

    // The block with fewer groups takes new ranks between its new neighbours.
    bool pathShorter = false;
    std::int64_t count = 1;
    for (std::int32_t u = gf, w = otherFrom;; u = groupLevel_.next[static_cast<std::size_t>(u)],
                      w = groupLevel_.next[static_cast<std::size_t>(w)], ++count) {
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
        regroup();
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
        const auto u = static_cast<std::size_t>(path_[i]);
        seg[i] = seg_[u];
        label[i] = label_[u];
        const auto su = static_cast<std::size_t>(seg_[u]);
        ends[i] = (segmentLevel_.first[su] == path_[i] ? 1 : 0) | (segmentLevel_.last[su] == path_[i] ? 2 : 0);
    }
    for (std::size_t i = 0; i < k; ++i) {
        const std::int32_t v = path_[k - 1 - i];
        const auto vu = static_cast<std::size_t>(v);
        const auto su = static_cast<std::size_t>(seg[i]);
        seg_[vu] = seg[i];
        label_[vu] = label[i];
        if (ends[i] & 1) segmentLevel_.first[su] = v;
        if (ends[i] & 2) segmentLevel_.last[su] = v;
        prev_[vu] = i == 0 ? before : path_[k - i];
        next_[vu] = i + 1 == k ? after : path_[k - 2 - i];
    }
    if (before >= 0) next_[static_cast<std::size_t>(before)] = last;
    if (after >= 0) prev_[static_cast<std::size_t>(after)] = first;
}
