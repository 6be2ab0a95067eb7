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
    first_.clear();
    last_.clear();
    size_.clear();
    segNext_.clear();
    segPrev_.clear();
    rank_.clear();
    group_.clear();
    spare_.clear();
    segments_ = 0;
    head_ = -1;
    if (next_.empty()) {
        regroup();
        return;
    }
    head_ = 0;
    std::int32_t head = 0;
    while (prev(head) >= 0)
        head = prev(head);
    std::int64_t k = 0;
    for (std::int32_t v = head; v >= 0; v = next(v), ++k) {
        if (k % block_ == 0) {
            const auto s = static_cast<std::int32_t>(first_.size());
            first_.push_back(v);
            last_.push_back(v);
            size_.push_back(0);
            segPrev_.push_back(s - 1);
            segNext_.push_back(-1);
            if (s > 0) segNext_[static_cast<std::size_t>(s) - 1] = s;
            rank_.push_back(0);
            group_.push_back(0);
            ++segments_;
        }
        const auto s = static_cast<std::int32_t>(first_.size() - 1);
        seg_[static_cast<std::size_t>(v)] = s;
        label_[static_cast<std::size_t>(v)] = (k % block_) * spacing;
        last_.back() = v;
        ++size_.back();
    }
    regroup();
}

// Lays the groups out afresh from the segment list: runs in list order, even gaps.
void ChainList::regroup()
{
    groupFirst_.clear();
    groupLast_.clear();
    groupSize_.clear();
    groupNext_.clear();
    groupPrev_.clear();
    groupRank_.clear();
    groupSpare_.clear();
    groups_ = 0;
    groupHead_ = head_ >= 0 ? 0 : -1;
    std::int64_t k = 0;
    for (std::int32_t s = head_; s >= 0; s = segNext_[static_cast<std::size_t>(s)], ++k) {
        if (k % groupBlock_ == 0) {
            const auto g = static_cast<std::int32_t>(groupFirst_.size());
            groupFirst_.push_back(s);
            groupLast_.push_back(s);
            groupSize_.push_back(0);
            groupPrev_.push_back(g - 1);
            groupNext_.push_back(-1);
            if (g > 0) groupNext_[static_cast<std::size_t>(g) - 1] = g;
            groupRank_.push_back(g * groupSpacing);
            ++groups_;
        }
        const auto su = static_cast<std::size_t>(s);
        group_[su] = static_cast<std::int32_t>(groupFirst_.size() - 1);
        rank_[su] = (k % groupBlock_) * rankSpacing;
        groupLast_.back() = s;
        ++groupSize_.back();
    }
}

std::vector<std::int32_t> ChainList::sequence() const
{
    std::vector<std::int32_t> out;
    out.reserve(next_.size());
    if (next_.empty()) return out;
    // Never more than every node, whatever the links say.
    for (std::int32_t v = first_[static_cast<std::size_t>(head_)];
         v >= 0 && out.size() < next_.size(); v = next(v))
        out.push_back(v);
    return out;
}

std::int32_t ChainList::newSegment()
{
    if (!spare_.empty()) {
        const std::int32_t s = spare_.back();
        spare_.pop_back();
        return s;
    }
    first_.push_back(-1);
    last_.push_back(-1);
    size_.push_back(0);
    segNext_.push_back(-1);
    segPrev_.push_back(-1);
    rank_.push_back(0);
    group_.push_back(-1);
    return static_cast<std::int32_t>(first_.size() - 1);
}

std::int32_t ChainList::newGroup()
{
    if (!groupSpare_.empty()) {
        const std::int32_t g = groupSpare_.back();
        groupSpare_.pop_back();
        return g;
    }
    groupFirst_.push_back(-1);
    groupLast_.push_back(-1);
    groupSize_.push_back(0);
    groupNext_.push_back(-1);
    groupPrev_.push_back(-1);
    groupRank_.push_back(0);
    return static_cast<std::int32_t>(groupFirst_.size() - 1);
}

// Puts segment t, in no list, after s, into s's group.
void ChainList::linkAfter(std::int32_t s, std::int32_t t)
{
    const auto su = static_cast<std::size_t>(s), tu = static_cast<std::size_t>(t);
    const std::int32_t n = segNext_[su];
    segNext_[su] = t;
    segPrev_[tu] = s;
    segNext_[tu] = n;
    if (n >= 0) segPrev_[static_cast<std::size_t>(n)] = t;
    ++segments_;
    const std::int32_t g = group_[su];
    const auto gu = static_cast<std::size_t>(g);
    group_[tu] = g;
    ++groupSize_[gu];
    if (groupLast_[gu] == s) groupLast_[gu] = t;
    rankInGroup(t);
}

// Puts segment t, in no list, before s, into s's group.
void ChainList::linkBefore(std::int32_t s, std::int32_t t)
{
    const auto su = static_cast<std::size_t>(s), tu = static_cast<std::size_t>(t);
    const std::int32_t p = segPrev_[su];
    segPrev_[su] = t;
    segNext_[tu] = s;
    segPrev_[tu] = p;
    if (p >= 0)
        segNext_[static_cast<std::size_t>(p)] = t;
    else
        head_ = t;
    ++segments_;
    const std::int32_t g = group_[su];
    const auto gu = static_cast<std::size_t>(g);
    group_[tu] = g;
    ++groupSize_[gu];
    if (groupFirst_[gu] == s) groupFirst_[gu] = t;
    rankInGroup(t);
}

void ChainList::unlink(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    const std::int32_t p = segPrev_[su], n = segNext_[su];
    if (p >= 0) segNext_[static_cast<std::size_t>(p)] = n;
    if (n >= 0) segPrev_[static_cast<std::size_t>(n)] = p;
    if (head_ == s) head_ = n;
    --segments_;
    spare_.push_back(s);
    const std::int32_t g = group_[su];
    const auto gu = static_cast<std::size_t>(g);
    if (--groupSize_[gu] == 0) {
        unlinkGroup(g);
        return;
    }
    if (groupFirst_[gu] == s) groupFirst_[gu] = n;
    if (groupLast_[gu] == s) groupLast_[gu] = p;
}

// Ranks segment t, linked in its group, between its neighbours there.
void ChainList::rankInGroup(std::int32_t t)
{
    const auto tu = static_cast<std::size_t>(t);
    const std::int32_t g = group_[tu];
    const auto gu = static_cast<std::size_t>(g);
    const bool isFirst = groupFirst_[gu] == t, isLast = groupLast_[gu] == t;
    const std::int32_t p = segPrev_[tu], n = segNext_[tu];
    if (isFirst && isLast) {
        rank_[tu] = 0;
    } else if (isFirst) {
        rank_[tu] = rank_[static_cast<std::size_t>(n)] - rankSpacing;
    } else if (isLast) {
        rank_[tu] = rank_[static_cast<std::size_t>(p)] + rankSpacing;
    } else {
        const std::int64_t low = rank_[static_cast<std::size_t>(p)],
                           high = rank_[static_cast<std::size_t>(n)];
        if (high - low < 2) {
            rankGroup(g);
            return;
        }
        rank_[tu] = low + (high - low) / 2;
    }
    if (rank_[tu] < -farthestRank || rank_[tu] > farthestRank) rankGroup(g);
}

// Ranks the segments of group g evenly.
void ChainList::rankGroup(std::int32_t g)
{
    const auto gu = static_cast<std::size_t>(g);
    std::int64_t r = 0;
    for (std::int32_t s = groupFirst_[gu];; s = segNext_[static_cast<std::size_t>(s)]) {
        rank_[static_cast<std::size_t>(s)] = r;
        r += rankSpacing;
        if (s == groupLast_[gu]) break;
    }
}

// Ranks group g's segments anew should its ends have strayed too far.
void ChainList::fitGroup(std::int32_t g)
{
    const auto gu = static_cast<std::size_t>(g);
    if (rank_[static_cast<std::size_t>(groupFirst_[gu])] < -farthestRank ||
        rank_[static_cast<std::size_t>(groupLast_[gu])] > farthestRank)
        rankGroup(g);
}

// Puts group t, in no list, after g.
void ChainList::linkGroupAfter(std::int32_t g, std::int32_t t)
{
    const auto gu = static_cast<std::size_t>(g), tu = static_cast<std::size_t>(t);
    const std::int32_t n = groupNext_[gu];
    groupNext_[gu] = t;
    groupPrev_[tu] = g;
    groupNext_[tu] = n;
    if (n >= 0) groupPrev_[static_cast<std::size_t>(n)] = t;
    ++groups_;
}

// Puts group t, in no list, before g.
void ChainList::linkGroupBefore(std::int32_t g, std::int32_t t)
{
    const auto gu = static_cast<std::size_t>(g), tu = static_cast<std::size_t>(t);
    const std::int32_t p = groupPrev_[gu];
    groupPrev_[gu] = t;
    groupNext_[tu] = g;
    groupPrev_[tu] = p;
    if (p >= 0)
        groupNext_[static_cast<std::size_t>(p)] = t;
    else
        groupHead_ = t;
    ++groups_;
}

void ChainList::unlinkGroup(std::int32_t g)
{
    const auto gu = static_cast<std::size_t>(g);
    const std::int32_t p = groupPrev_[gu], n = groupNext_[gu];
    if (p >= 0) groupNext_[static_cast<std::size_t>(p)] = n;
    if (n >= 0) groupPrev_[static_cast<std::size_t>(n)] = p;
    if (groupHead_ == g) groupHead_ = n;
    --groups_;
    groupSpare_.push_back(g);
}

void ChainList::rerankGroups()
{
    std::int32_t g = groupHead_;
    for (std::int64_t r = 0; g >= 0; g = groupNext_[static_cast<std::size_t>(g)], ++r)
        groupRank_[static_cast<std::size_t>(g)] = r * groupSpacing;
}

// Ranks the count linked groups from .. to evenly between the ranks of their neighbours.
void ChainList::rankGroups(std::int32_t from, std::int32_t to, std::int64_t count)
{
    const std::int32_t p = groupPrev_[static_cast<std::size_t>(from)],
                       n = groupNext_[static_cast<std::size_t>(to)];
    const std::int64_t room = (count + 1) * groupSpacing;
    std::int64_t low = p >= 0 ? groupRank_[static_cast<std::size_t>(p)] : 0;
    std::int64_t high = n >= 0 ? groupRank_[static_cast<std::size_t>(n)] : low + room;
    if (p < 0) low = high - room;
    if (high - low <= count || low < -farthestRank || high > farthestRank) {
        rerankGroups();
        return;
    }
    const std::int64_t step = (high - low) / (count + 1);
    std::int64_t r = low;
    for (std::int32_t g = from;; g = groupNext_[static_cast<std::size_t>(g)]) {
        groupRank_[static_cast<std::size_t>(g)] = r += step;
        if (g == to) break;
    }
}

// Makes segment s the first of a group; the side that its ranks show shorter gets the
// new group, counted as it is walked.
void ChainList::splitGroupBefore(std::int32_t s)
{
    const std::int32_t g = group_[static_cast<std::size_t>(s)];
    const auto gu = static_cast<std::size_t>(g);
    if (groupFirst_[gu] == s) return;
    const std::int64_t at = rank_[static_cast<std::size_t>(s)];
    const bool tailShorter = rank_[static_cast<std::size_t>(groupLast_[gu])] - at <
                             at - rank_[static_cast<std::size_t>(groupFirst_[gu])];
    const std::int32_t t = newGroup();
    const auto tu = static_cast<std::size_t>(t);
    if (tailShorter) {
        groupFirst_[tu] = s;
        groupLast_[tu] = groupLast_[gu];
        groupLast_[gu] = segPrev_[static_cast<std::size_t>(s)];
        linkGroupAfter(g, t);
    } else {
        groupFirst_[tu] = groupFirst_[gu];
        groupLast_[tu] = segPrev_[static_cast<std::size_t>(s)];
        groupFirst_[gu] = s;
        linkGroupBefore(g, t);
    }
    std::int32_t count = 0;
    for (std::int32_t u = groupFirst_[tu];; u = segNext_[static_cast<std::size_t>(u)]) {
        group_[static_cast<std::size_t>(u)] = t;
        ++count;
        if (u == groupLast_[tu]) break;
    }
    groupSize_[tu] = count;
    groupSize_[gu] -= count;
    rankGroups(t, t, 1);
}

// Joins group a with the one after it; the smaller's segments are ranked anew.
void ChainList::mergeGroupAfter(std::int32_t a)
{
    const std::int32_t b = groupNext_[static_cast<std::size_t>(a)];
    const auto au = static_cast<std::size_t>(a), bu = static_cast<std::size_t>(b);
    if (groupSize_[au] >= groupSize_[bu]) {
        std::int64_t r = rank_[static_cast<std::size_t>(groupLast_[au])];
        for (std::int32_t s = groupFirst_[bu];; s = segNext_[static_cast<std::size_t>(s)]) {
            group_[static_cast<std::size_t>(s)] = a;
            rank_[static_cast<std::size_t>(s)] = r += rankSpacing;
            if (s == groupLast_[bu]) break;
        }
        groupLast_[au] = groupLast_[bu];
        groupSize_[au] += groupSize_[bu];
        unlinkGroup(b);
        fitGroup(a);
    } else {
        std::int64_t r = rank_[static_cast<std::size_t>(groupFirst_[bu])];
        for (std::int32_t s = groupLast_[au];; s = segPrev_[static_cast<std::size_t>(s)]) {
            group_[static_cast<std::size_t>(s)] = b;
            rank_[static_cast<std::size_t>(s)] = r -= rankSpacing;
            if (s == groupFirst_[au]) break;
        }
        groupFirst_[bu] = groupFirst_[au];
        groupSize_[bu] += groupSize_[au];
        unlinkGroup(a);
        fitGroup(b);
    }
}

void ChainList::relabel(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    std::int64_t label = 0;
    for (std::int32_t u = first_[su];; u = next(u)) {
        label_[static_cast<std::size_t>(u)] = label;
        label += spacing;
        if (u == last_[su]) break;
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
    if (--size_[su] == 0) {
        unlink(s);
        return;
    }
    if (first_[su] == v) first_[su] = n;
    if (last_[su] == v) last_[su] = p;
}

// Puts v, which is in no chain, after c, into c's segment between the labels around it.
void ChainList::insertAfter(std::int32_t c, std::int32_t v)
{
    const auto cu = static_cast<std::size_t>(c), vu = static_cast<std::size_t>(v);
    const std::int32_t s = seg_[cu];
    const auto su = static_cast<std::size_t>(s);
    const std::int32_t cn = next_[cu];
    const bool lastOfSegment = last_[su] == c;
    if (!lastOfSegment && label_[static_cast<std::size_t>(cn)] - label_[cu] < 2) relabel(s);
    const std::int64_t high =
        lastOfSegment ? label_[cu] + 2 * spacing : label_[static_cast<std::size_t>(cn)];
    label_[vu] = label_[cu] + (high - label_[cu]) / 2;
    seg_[vu] = s;
    prev_[vu] = c;
    next_[vu] = cn;
    next_[cu] = v;
    if (cn >= 0) prev_[static_cast<std::size_t>(cn)] = v;
    if (lastOfSegment) last_[su] = v;
    if (++size_[su] > 2 * block_) splitHalf(s);
}

void ChainList::splitHalf(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    std::int32_t mid = first_[su];
    for (std::int32_t k = size_[su] / 2; k > 0; --k)
        mid = next(mid);
    splitBefore(mid);
}

// Makes v the first node of a segment; the side that its labels show shorter gets the
// new segment, counted as it is walked. A group grown too long is split in two.
void ChainList::splitBefore(std::int32_t v)
{
    const std::int32_t s = seg_[static_cast<std::size_t>(v)];
    const auto su = static_cast<std::size_t>(s);
    if (first_[su] == v) return;
    const std::int64_t at = label_[static_cast<std::size_t>(v)];
    const bool tailShorter = label_[static_cast<std::size_t>(last_[su])] - at <
                             at - label_[static_cast<std::size_t>(first_[su])];
    const std::int32_t t = newSegment();
    const auto tu = static_cast<std::size_t>(t);
    if (tailShorter) {
        first_[tu] = v;
        last_[tu] = last_[su];
        last_[su] = prev(v);
        linkAfter(s, t);
    } else {
        first_[tu] = first_[su];
        last_[tu] = prev(v);
        first_[su] = v;
        linkBefore(s, t);
    }
    std::int32_t count = 0;
    for (std::int32_t u = first_[tu];; u = next(u)) {
        seg_[static_cast<std::size_t>(u)] = t;
        ++count;
        if (u == last_[tu]) break;
    }
    size_[tu] = count;
    size_[su] -= count;
    const auto gu = static_cast<std::size_t>(group_[su]);
    if (groupSize_[gu] > 2 * groupBlock_) {
        std::int32_t mid = groupFirst_[gu];
        for (std::int32_t k = groupSize_[gu] / 2; k > 0; --k)
            mid = segNext_[static_cast<std::size_t>(mid)];
        splitGroupBefore(mid);
    }
}

// Joins segment a with the one after it; the smaller is labelled anew.
void ChainList::mergeAfter(std::int32_t a)
{
    const std::int32_t b = segNext_[static_cast<std::size_t>(a)];
    const auto au = static_cast<std::size_t>(a), bu = static_cast<std::size_t>(b);
    if (size_[au] >= size_[bu]) {
        std::int64_t label = label_[static_cast<std::size_t>(last_[au])];
        for (std::int32_t u = first_[bu];; u = next(u)) {
            seg_[static_cast<std::size_t>(u)] = a;
            label_[static_cast<std::size_t>(u)] = label += spacing;
            if (u == last_[bu]) break;
        }
        last_[au] = last_[bu];
        size_[au] += size_[bu];
        unlink(b);
    } else {
        std::int64_t label = label_[static_cast<std::size_t>(first_[bu])];
        for (std::int32_t u = last_[au];; u = prev(u)) {
            seg_[static_cast<std::size_t>(u)] = b;
            label_[static_cast<std::size_t>(u)] = label -= spacing;
            if (u == first_[au]) break;
        }
        first_[bu] = first_[au];
        size_[bu] += size_[au];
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
    const std::int32_t n = segNext_[static_cast<std::size_t>(s)];
    if (n >= 0 &&
        worth(size_[static_cast<std::size_t>(s)], size_[static_cast<std::size_t>(n)], block_))
        mergeAfter(s);
    s = segOf(v);
    const std::int32_t p = segPrev_[static_cast<std::size_t>(s)];
    if (p >= 0 &&
        worth(size_[static_cast<std::size_t>(p)], size_[static_cast<std::size_t>(s)], block_))
        mergeAfter(p);
    std::int32_t g = group_[static_cast<std::size_t>(segOf(v))];
    const std::int32_t gn = groupNext_[static_cast<std::size_t>(g)];
    if (gn >= 0 && worth(groupSize_[static_cast<std::size_t>(g)],
                         groupSize_[static_cast<std::size_t>(gn)], groupBlock_))
        mergeGroupAfter(g);
    g = group_[static_cast<std::size_t>(segOf(v))];
    const std::int32_t gp = groupPrev_[static_cast<std::size_t>(g)];
    if (gp >= 0 && worth(groupSize_[static_cast<std::size_t>(gp)],
                         groupSize_[static_cast<std::size_t>(g)], groupBlock_))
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
        groupRank_[static_cast<std::size_t>(gc)] > groupRank_[static_cast<std::size_t>(gl)];
    // The other block, which changes places with the path: after it or before it.
    const std::int32_t otherFrom = forward ? ga : gcn, otherTo = forward ? gc : gb;

    if (before >= 0) next_[static_cast<std::size_t>(before)] = after;
    if (after >= 0) prev_[static_cast<std::size_t>(after)] = before;
    next_[static_cast<std::size_t>(c)] = first;
    prev_[static_cast<std::size_t>(first)] = c;
    next_[static_cast<std::size_t>(last)] = cn;
    if (cn >= 0) prev_[static_cast<std::size_t>(cn)] = last;

    if (sb >= 0)
        segNext_[static_cast<std::size_t>(sb)] = sa;
    else
        head_ = sa;
    if (sa >= 0) segPrev_[static_cast<std::size_t>(sa)] = sb;
    segNext_[static_cast<std::size_t>(sc)] = sf;
    segPrev_[static_cast<std::size_t>(sf)] = sc;
    segNext_[static_cast<std::size_t>(sl)] = scn;
    if (scn >= 0) segPrev_[static_cast<std::size_t>(scn)] = sl;

    if (gb >= 0)
        groupNext_[static_cast<std::size_t>(gb)] = ga;
    else
        groupHead_ = ga;
    if (ga >= 0) groupPrev_[static_cast<std::size_t>(ga)] = gb;
    groupNext_[static_cast<std::size_t>(gc)] = gf;
    groupPrev_[static_cast<std::size_t>(gf)] = gc;
    groupNext_[static_cast<std::size_t>(gl)] = gcn;
    if (gcn >= 0) groupPrev_[static_cast<std::size_t>(gcn)] = gl;

    // The block with fewer groups takes new ranks between its new neighbours.
    bool pathShorter = false;
    std::int64_t count = 1;
    for (std::int32_t u = gf, w = otherFrom;; u = groupNext_[static_cast<std::size_t>(u)],
                      w = groupNext_[static_cast<std::size_t>(w)], ++count) {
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
    if (segments_ > 4 * (static_cast<std::int64_t>(next_.size()) / block_) + 64)
        rebuild();
    else if (groups_ > 4 * (segments_ / groupBlock_) + 16)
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
        ends[i] = (first_[su] == path_[i] ? 1 : 0) | (last_[su] == path_[i] ? 2 : 0);
    }
    for (std::size_t i = 0; i < k; ++i) {
        const std::int32_t v = path_[k - 1 - i];
        const auto vu = static_cast<std::size_t>(v);
        const auto su = static_cast<std::size_t>(seg[i]);
        seg_[vu] = seg[i];
        label_[vu] = label[i];
        if (ends[i] & 1) first_[su] = v;
        if (ends[i] & 2) last_[su] = v;
        prev_[vu] = i == 0 ? before : path_[k - i];
        next_[vu] = i + 1 == k ? after : path_[k - 2 - i];
    }
    if (before >= 0) next_[static_cast<std::size_t>(before)] = last;
    if (after >= 0) prev_[static_cast<std::size_t>(after)] = first;
}
