/*
 * Keeps an order of the nodes 0 to n - 1 as a doubly linked chain that is also cut into segments,
 * so that long stretches can be moved without touching each node. Ranks rise along the list of
 * segments and labels rise within a segment, so rank and then label tell which of two nodes comes
 * first. Short moves take nodes out and insert them one by one; long ones split segments at the
 * borders, relink them and give new ranks to the shorter side. Splits, merges and an occasional
 * rebuild keep segment sizes near block_.
 */
#include "chainlist.h"

#include <algorithm>
#include <cmath>

namespace {

// Room between neighbouring labels and ranks: that many halvings before they are laid
// out anew.
constexpr std::int64_t spacing = std::int64_t(1) << 20;
// Wide gaps let a segment be ranked between two others many times before all ranks must be given
// anew.
constexpr std::int64_t rankSpacing = std::int64_t(1) << 24;
// Ranks beyond this are laid out anew, long before they could overflow.
constexpr std::int64_t farthestRank = std::int64_t(1) << 60;

} // namespace

// The sequence must hold each number from 0 to n - 1 once, since nodes serve as indexes into the
// arrays.
ChainList::ChainList(const std::vector<std::int32_t> &sequence)
{
    // The block size is a quarter of the square root of n, at least 16: 1,000,000 nodes give 250,
    // and up to 4,096 nodes it stays 16.
    const auto n = sequence.size();
    // A long move walks up to half a segment at each of its splits and merges.
    block_ = std::max<std::int64_t>(16, static_cast<std::int64_t>(std::sqrt(double(n)) / 4));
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
    // Only the segment arrays are emptied; seg_ and label_ are overwritten for every node in the
    // walk below.
    first_.clear();
    last_.clear();
    size_.clear();
    segNext_.clear();
    segPrev_.clear();
    rank_.clear();
    spare_.clear();
    segments_ = 0;
    head_ = -1;
    if (next_.empty()) return;
    // Segment 0 will be the first in the list, while the local head is the first node. It is found
    // by walking back from node 0, which may stand anywhere.
    head_ = 0;
    std::int32_t head = 0;
    while (prev(head) >= 0)
        head = prev(head);
    std::int64_t k = 0;
    for (std::int32_t v = head; v >= 0; v = next(v), ++k) {
        // With blocks of 16, the node at place 37 opens no segment; it goes to segment 2 with
        // label 5 * spacing.
        if (k % block_ == 0) {
            const auto s = static_cast<std::int32_t>(first_.size());
            first_.push_back(v);
            last_.push_back(v);
            size_.push_back(0);
            segPrev_.push_back(s - 1);
            segNext_.push_back(-1);
            if (s > 0) segNext_[static_cast<std::size_t>(s) - 1] = s;
            rank_.push_back(s * rankSpacing);
            ++segments_;
        }
        const auto s = static_cast<std::int32_t>(first_.size() - 1);
        seg_[static_cast<std::size_t>(v)] = s;
        label_[static_cast<std::size_t>(v)] = (k % block_) * spacing;
        last_.back() = v;
        ++size_.back();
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

// A reused segment still has its old values, so the caller must set its ends, size, links and
// rank. The arrays may grow here, which is why the code holds indexes and not references.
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
    return static_cast<std::int32_t>(first_.size() - 1);
}

// Puts segment t, in no list, after s, or first when s is -1.
void ChainList::linkAfter(std::int32_t s, std::int32_t t)
{
    const auto tu = static_cast<std::size_t>(t);
    std::int32_t n;
    if (s >= 0) {
        n = segNext_[static_cast<std::size_t>(s)];
        segNext_[static_cast<std::size_t>(s)] = t;
    } else {
        n = head_;
        head_ = t;
    }
    segPrev_[tu] = s;
    segNext_[tu] = n;
    if (n >= 0) segPrev_[static_cast<std::size_t>(n)] = t;
    ++segments_;
}

// The number goes to spare_ and may be given out again, so no node may still refer to s.
void ChainList::unlink(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    const std::int32_t p = segPrev_[su], n = segNext_[su];
    if (p >= 0) segNext_[static_cast<std::size_t>(p)] = n;
    if (n >= 0) segPrev_[static_cast<std::size_t>(n)] = p;
    if (head_ == s) head_ = n;
    --segments_;
    spare_.push_back(s);
}

// Costs one step per segment and moves no node, because labels are compared only within a segment.
void ChainList::rerankAll()
{
    std::int32_t s = head_;
    for (std::int64_t r = 0; s >= 0; s = segNext_[static_cast<std::size_t>(s)], ++r)
        rank_[static_cast<std::size_t>(s)] = r * rankSpacing;
}

// Ranks the linked segments from .. to evenly between the ranks of their neighbours.
void ChainList::rankBlock(std::int32_t from, std::int32_t to)
{
    std::int64_t count = 1;
    for (std::int32_t s = from; s != to; s = segNext_[static_cast<std::size_t>(s)])
        ++count;
    const std::int32_t p = segPrev_[static_cast<std::size_t>(from)],
                       n = segNext_[static_cast<std::size_t>(to)];
    const std::int64_t room = (count + 1) * rankSpacing;
    // At an end of the list the missing neighbour is replaced by a limit one rankSpacing per
    // segment away, so ranks before the head may become negative.
    std::int64_t low = p >= 0 ? rank_[static_cast<std::size_t>(p)] : 0;
    std::int64_t high = n >= 0 ? rank_[static_cast<std::size_t>(n)] : low + room;
    if (p < 0) low = high - room;
    // More room than count makes the step at least 1, which keeps the new ranks distinct and below
    // high. Otherwise everything is ranked afresh.
    if (high - low <= count || low < -farthestRank || high > farthestRank) {
        rerankAll();
        return;
    }
    // Three segments between 0 and 8 get step 2 and the ranks 2, 4 and 6.
    const std::int64_t step = (high - low) / (count + 1);
    std::int64_t r = low;
    for (std::int32_t s = from;; s = segNext_[static_cast<std::size_t>(s)]) {
        rank_[static_cast<std::size_t>(s)] = r += step;
        if (s == to) break;
    }
}

// Starts again from 0 with full gaps; the order of the nodes is unchanged, so their comparisons
// are too.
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
    // A segment is never left empty: its number is released at once, and its ends need no update.
    if (--size_[su] == 0) {
        unlink(s);
        return;
    }
    // The nodes of a segment are neighbours in the chain, so while any remain, n or p is still in
    // this one.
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
    // A gap below 2 has no whole number strictly inside it. The labels are read again afterwards,
    // as relabel changes them.
    if (!lastOfSegment && label_[static_cast<std::size_t>(cn)] - label_[cu] < 2) relabel(s);
    const std::int64_t high =
        lastOfSegment ? label_[cu] + 2 * spacing : label_[static_cast<std::size_t>(cn)];
    // The midpoint, so a gap of 2^20 puts v at 2^19. At the end of a segment the assumed limit of
    // two spacings makes v one full spacing higher.
    label_[vu] = label_[cu] + (high - label_[cu]) / 2;
    seg_[vu] = s;
    prev_[vu] = c;
    next_[vu] = cn;
    next_[cu] = v;
    if (cn >= 0) prev_[static_cast<std::size_t>(cn)] = v;
    if (lastOfSegment) last_[su] = v;
    // The split comes last, when links, ends and size already include v.
    if (++size_[su] > 2 * block_) splitHalf(s);
}

// Steps to the middle node by links, because labels need not be evenly spread.
void ChainList::splitHalf(std::int32_t s)
{
    const auto su = static_cast<std::size_t>(s);
    std::int32_t mid = first_[su];
    for (std::int32_t k = size_[su] / 2; k > 0; --k)
        mid = next(mid);
    splitBefore(mid);
}

// Makes v the first node of a segment; the side that its labels show shorter gets the
// new segment, counted as it is walked.
void ChainList::splitBefore(std::int32_t v)
{
    const std::int32_t s = seg_[static_cast<std::size_t>(v)];
    const auto su = static_cast<std::size_t>(s);
    if (first_[su] == v) return;
    // Label distance is an estimate of the node count that needs no walk. A wrong guess only costs
    // time, since both branches give a correct split.
    const std::int64_t at = label_[static_cast<std::size_t>(v)];
    const bool tailShorter = label_[static_cast<std::size_t>(last_[su])] - at <
                             at - label_[static_cast<std::size_t>(first_[su])];
    const std::int32_t t = newSegment();
    const auto tu = static_cast<std::size_t>(t);
    if (tailShorter) {
        first_[tu] = v;
        last_[tu] = last_[su];
        // Must follow the copy of the old end into t. Labels stay as they are, because each part
        // still rises.
        last_[su] = prev(v);
        linkAfter(s, t);
    } else {
        first_[tu] = first_[su];
        last_[tu] = prev(v);
        first_[su] = v;
        // When s was the first segment, segPrev_ is -1 and t becomes the new head.
        linkAfter(segPrev_[su], t);
    }
    std::int32_t count = 0;
    for (std::int32_t u = first_[tu];; u = next(u)) {
        seg_[static_cast<std::size_t>(u)] = t;
        ++count;
        if (u == last_[tu]) break;
    }
    size_[tu] = count;
    size_[su] -= count;
    rankBlock(t, t);
}

// Joins segment a with the one after it; the smaller is labelled anew.
void ChainList::mergeAfter(std::int32_t a)
{
    // There must be a segment after a. The links between nodes stay untouched, as the two
    // stretches are already neighbours in the chain.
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
        // Goes backwards from the first label of b, so labels can become negative; only their
        // order counts.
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

// Joins v's segment with its neighbours where together they fit in a block, so that
// long moves do not leave the list ever longer.
void ChainList::tidy(std::int32_t v)
{
    // Only a small segment is worth its walk.
    auto worth = [&](std::int32_t a, std::int32_t b) {
        const std::int64_t sa = size_[static_cast<std::size_t>(a)],
                           sb = size_[static_cast<std::size_t>(b)];
        // With blocks of 16, sizes 4 and 12 are joined, while 5 and 5 are not, although they would
        // fit.
        return std::min(sa, sb) <= block_ / 4 && sa + sb <= block_;
    };
    std::int32_t s = segOf(v);
    const std::int32_t n = segNext_[static_cast<std::size_t>(s)];
    if (n >= 0 && worth(s, n)) mergeAfter(s);
    // Looked up again, because the merge may have put v into the other segment.
    s = segOf(v);
    const std::int32_t p = segPrev_[static_cast<std::size_t>(s)];
    if (p >= 0 && worth(p, s)) mergeAfter(p);
}

// Expects c outside the path and not directly before it; cn would then be first, and last would be
// linked back to it.
void ChainList::moveLong(std::int32_t first, std::int32_t last, std::int32_t c)
{
    const std::int32_t before = prev(first), after = next(last), cn = next(c);
    // After these splits the path and the block between it and c each consist of whole segments.
    splitBefore(first);
    if (after >= 0) splitBefore(after);
    if (cn >= 0) splitBefore(cn);
    // Asked for only after all splits, since each may give either side a new number.
    const std::int32_t sf = segOf(first), sl = segOf(last), sc = segOf(c);
    const std::int32_t sb = before >= 0 ? segOf(before) : -1, sa = after >= 0 ? segOf(after) : -1;
    const std::int32_t scn = cn >= 0 ? segOf(cn) : -1;
    // Relies on ranks being in order, and has to be read before the segments are relinked.
    const bool forward = rank_[static_cast<std::size_t>(sc)] > rank_[static_cast<std::size_t>(sl)];
    // The other block, which changes places with the path: after it or before it.
    const std::int32_t otherFrom = forward ? sa : scn, otherTo = forward ? sc : sb;

    if (before >= 0) next_[static_cast<std::size_t>(before)] = after;
    if (after >= 0) prev_[static_cast<std::size_t>(after)] = before;
    next_[static_cast<std::size_t>(c)] = first;
    prev_[static_cast<std::size_t>(first)] = c;
    next_[static_cast<std::size_t>(last)] = cn;
    if (cn >= 0) prev_[static_cast<std::size_t>(cn)] = last;

    // A path at the start of the chain leaves its place to the segment after it.
    if (sb >= 0)
        segNext_[static_cast<std::size_t>(sb)] = sa;
    else
        head_ = sa;
    if (sa >= 0) segPrev_[static_cast<std::size_t>(sa)] = sb;
    segNext_[static_cast<std::size_t>(sc)] = sf;
    segPrev_[static_cast<std::size_t>(sf)] = sc;
    segNext_[static_cast<std::size_t>(sl)] = scn;
    if (scn >= 0) segPrev_[static_cast<std::size_t>(scn)] = sl;

    // The block with fewer segments takes new ranks between its new neighbours.
    bool pathShorter = false;
    // Both blocks are walked in step, so finding the shorter takes no more steps than it has
    // segments. The other block keeps its ranks, which still fit between its neighbours.
    for (std::int32_t u = sf, w = otherFrom;;
         u = segNext_[static_cast<std::size_t>(u)], w = segNext_[static_cast<std::size_t>(w)]) {
        if (u == sl) {
            pathShorter = true;
            break;
        }
        if (w == otherTo) break;
    }
    if (pathShorter)
        rankBlock(sf, sl);
    else
        rankBlock(otherFrom, otherTo);

    // The splits may have left small pieces at any of these borders.
    for (std::int32_t v : {first, last, c, before, after})
        if (v >= 0) tidy(v);
    // Should the segments still pile up, one pass lays them out afresh.
    if (segments_ > 4 * (static_cast<std::int64_t>(next_.size()) / block_) + 64) rebuild();
}

// Moves the path first to last behind c, which must not lie in it, and reverses it when turned is
// set. A path of at most shortPath nodes is moved node by node.
void ChainList::move(std::int32_t first, std::int32_t last, std::int32_t c, bool turned)
{
    path_.clear();
    for (std::int32_t u = first;; u = next(u)) {
        path_.push_back(u);
        if (u == last) break;
        if (static_cast<std::int64_t>(path_.size()) >= shortPath) {
            moveLong(first, last, c);
            // The path is turned at its new place, where first and last still mark its ends. This
            // step visits every node of it.
            if (turned) turn(first, last);
            return;
        }
    }
    if (turned) std::reverse(path_.begin(), path_.end());
    // All are taken out before any is put back, so no insertion lands between nodes that are still
    // to be moved.
    for (std::int32_t u : path_)
        cutOut(u);
    for (std::int32_t u : path_) {
        insertAfter(c, u);
        // Each node goes behind the one just placed, which keeps the order of path_.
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
    // Everything is read before anything is written, because the loop below overwrites the segment
    // ends it depends on. Bit 1 marks the first node of a segment and bit 2 the last; a segment of
    // one node has both.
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
        // Places keep their segment and label and only change occupants, so sizes and ranks need
        // no update.
        seg_[vu] = seg[i];
        label_[vu] = label[i];
        if (ends[i] & 1) first_[su] = v;
        if (ends[i] & 2) last_[su] = v;
        // For the path a, b, c, place 0 gets c with before in front and b behind, and place 2 gets
        // a with b in front and after behind.
        prev_[vu] = i == 0 ? before : path_[k - i];
        next_[vu] = i + 1 == k ? after : path_[k - 2 - i];
    }
    if (before >= 0) next_[static_cast<std::size_t>(before)] = last;
    if (after >= 0) prev_[static_cast<std::size_t>(after)] = first;
}
