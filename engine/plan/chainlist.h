#pragma once

#include "largepages.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// One level of a ChainList, its segments or its groups, in one form: each slot's first and
// last member, its size and its rank, the slots linked both ways by number into a list
// whose first is head, the numbers of the unlinked kept for reuse.
struct ChainLevel {
    std::vector<std::int32_t> first, last, size, next, prev, spare;
    std::vector<std::int64_t> rank;
    std::int32_t count = 0, head = -1; // in the list; its first

    // No slots, none spare.
    void clear()
    {
        first.clear();
        last.clear();
        size.clear();
        next.clear();
        prev.clear();
        rank.clear();
        spare.clear();
        count = 0;
        head = -1;
    }
    // The run first..last, taken from between before and after, put after c and before cn;
    // -1 where there is none.
    void moveRun(std::int32_t before, std::int32_t firstOfRun, std::int32_t lastOfRun,
                 std::int32_t after, std::int32_t c, std::int32_t cn)
    {
        if (before >= 0)
            next[before] = after;
        else
            head = after;
        if (after >= 0) prev[after] = before;
        next[c] = firstOfRun;
        prev[firstOfRun] = c;
        next[lastOfRun] = cn;
        if (cn >= 0) prev[cn] = lastOfRun;
    }
    // A slot in no list: a spare one, or a new one (true).
    std::pair<std::int32_t, bool> take()
    {
        if (!spare.empty()) {
            const std::int32_t s = spare.back();
            spare.pop_back();
            return {s, false};
        }
        first.push_back(-1);
        last.push_back(-1);
        size.push_back(0);
        next.push_back(-1);
        prev.push_back(-1);
        rank.push_back(0);
        return {static_cast<std::int32_t>(first.size() - 1), true};
    }
    // Puts slot t, in no list, after s.
    void linkAfter(std::int32_t s, std::int32_t t)
    {
        const std::int32_t n = next[s];
        next[s] = t;
        prev[t] = s;
        next[t] = n;
        if (n >= 0) prev[n] = t;
        ++count;
    }
    // Puts slot t, in no list, before s.
    void linkBefore(std::int32_t s, std::int32_t t)
    {
        const std::int32_t p = prev[s];
        prev[s] = t;
        next[t] = s;
        prev[t] = p;
        if (p >= 0)
            next[p] = t;
        else
            head = t;
        ++count;
    }
    // Takes slot s out of the list, for reuse.
    void unlink(std::int32_t s)
    {
        const std::int32_t p = prev[s], n = next[s];
        if (p >= 0) next[p] = n;
        if (n >= 0) prev[n] = p;
        if (head == s) head = n;
        --count;
        spare.push_back(s);
    }
};

// A chain of nodes in which a path can be carried anywhere and turned round, while which
// of two nodes comes first is still answered at once. The nodes lie in segments, labelled
// with gaps in between; the segments lie in groups, ranked within their group with gaps
// too, and the groups in a list, ranked likewise. A short path is cut out and put in where
// it goes, in the gap; a long one splits at most three segments and three groups and
// relinks the lists, and the smaller of the two blocks of groups that change places is
// ranked anew. Turning a path round gives its nodes each other's places.
class ChainList {
public:
    // The chain holds the nodes of sequence, which are 0 .. n-1 in some order, in that order.
    explicit ChainList(std::span<const std::int32_t> sequence);

    // Paths up to this length are carried node by node, longer ones by their segments.
    static constexpr std::int64_t shortPath = 16;

    // Asks for what next, prev and before read of v, ahead of their use.
    void prefetch(std::int32_t v) const
    {
        __builtin_prefetch(&next_[v]);
        __builtin_prefetch(&prev_[v]);
        __builtin_prefetch(&seg_[v]);
        __builtin_prefetch(&label_[v]);
    }
    std::int32_t next(std::int32_t v) const { return next_[v]; }
    std::int32_t prev(std::int32_t v) const { return prev_[v]; }
    // Whether u comes before v; a node is not before itself.
    bool before(std::int32_t u, std::int32_t v) const
    {
        const auto su = seg_[u], sv = seg_[v];
        if (su == sv) return label_[u] < label_[v];
        const auto gu = group_[su], gv = group_[sv];
        if (gu != gv) return groupLevel_.rank[gu] < groupLevel_.rank[gv];
        return segmentLevel_.rank[su] < segmentLevel_.rank[sv];
    }

    // How many nodes the path first .. last (first not after last) holds at least: its
    // ends and the segments wholly between them, counted only until the sum passes most.
    std::int64_t leastLength(std::int32_t first, std::int32_t last, std::int64_t most) const
    {
        const std::int32_t sf = seg_[first], sl = seg_[last];
        if (sf == sl) return first == last ? 1 : 2;
        std::int64_t n = 2;
        for (std::int32_t s = segmentLevel_.next[sf]; s >= 0 && s != sl && n <= most;
             s = segmentLevel_.next[s])
            n += segmentLevel_.size[s];
        return n;
    }

    // Carries the path first .. last to follow c, turned round when asked (which costs
    // the path's length). first is not after last; c lies outside the path and is not the
    // node before it.
    void move(std::int32_t first, std::int32_t last, std::int32_t c, bool turned);
    // Turns the path first .. last (first not after last) round in its place; costs the
    // path's length.
    void turn(std::int32_t first, std::int32_t last);

    std::vector<std::int32_t> sequence() const;

private:
    std::int32_t segOf(std::int32_t v) const { return seg_[v]; }
    std::int32_t newSegment();
    std::int32_t newGroup();
    // What each level is to the forms below (see chainlist.cpp).
    struct Segments;
    struct Groups;
    template <class L> void layOut();
    template <class L> void splitBefore(std::int32_t v);
    template <class L> void mergeAfter(std::int32_t a);
    void rebuild();
    void linkAfter(std::int32_t s, std::int32_t t);
    void linkBefore(std::int32_t s, std::int32_t t);
    void unlink(std::int32_t s);
    void rankInGroup(std::int32_t t);
    void rankGroup(std::int32_t g);
    void fitGroup(std::int32_t g);
    void rerankGroups();
    void rankGroups(std::int32_t from, std::int32_t to, std::int64_t count);
    void relabel(std::int32_t s);
    void cutOut(std::int32_t v);
    void insertAfter(std::int32_t c, std::int32_t v);
    void splitHalf(std::int32_t s);
    void tidy(std::int32_t v);
    void moveLong(std::int32_t first, std::int32_t last, std::int32_t c);

    std::int64_t block_, groupBlock_; // nodes per segment, segments per group, as laid out
    // By node, a million and more: on large pages, unzeroed (each is written first).
    BulkVector<std::int32_t> next_, prev_, seg_;
    BulkVector<std::int64_t> label_;
    // Segments hold nodes and are ranked within their group; groups hold segments.
    ChainLevel segmentLevel_, groupLevel_;
    std::vector<std::int32_t> group_; // by segment
    std::vector<std::int32_t> path_;  // scratch
};
