#pragma once

#include <cstdint>
#include <vector>

// A chain of nodes in which a path can be carried anywhere and turned round, while which
// of two nodes comes first is still answered at once. The nodes lie in segments, labelled
// with gaps in between, and the segments in a list, ranked with gaps too. A short path
// is cut out and put in where it goes, in the gap; a long one splits at most three
// segments and relinks the list, and the smaller of the two blocks of segments that
// change places is ranked anew. Turning a path round gives its nodes each other's places.
class ChainList {
public:
    // The chain holds the nodes of sequence, which are 0 .. n-1 in some order, in that order.
    explicit ChainList(const std::vector<std::int32_t> &sequence);

    // Paths up to this length are carried node by node, longer ones by their segments.
    static constexpr std::int64_t shortPath = 16;

    // Asks for what next, prev and before read of v, ahead of their use.
    void prefetch(std::int32_t v) const
    {
        const auto u = static_cast<std::size_t>(v);
        __builtin_prefetch(&next_[u]);
        __builtin_prefetch(&prev_[u]);
        __builtin_prefetch(&seg_[u]);
        __builtin_prefetch(&label_[u]);
    }
    std::int32_t next(std::int32_t v) const { return next_[static_cast<std::size_t>(v)]; }
    std::int32_t prev(std::int32_t v) const { return prev_[static_cast<std::size_t>(v)]; }
    // Whether u comes before v; a node is not before itself.
    bool before(std::int32_t u, std::int32_t v) const
    {
        const auto su = static_cast<std::size_t>(seg_[static_cast<std::size_t>(u)]),
                   sv = static_cast<std::size_t>(seg_[static_cast<std::size_t>(v)]);
        if (su != sv) return rank_[su] < rank_[sv];
        return label_[static_cast<std::size_t>(u)] < label_[static_cast<std::size_t>(v)];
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
    std::int32_t segOf(std::int32_t v) const { return seg_[static_cast<std::size_t>(v)]; }
    std::int32_t newSegment();
    void rebuild();
    void rerankAll();
    void rankBlock(std::int32_t from, std::int32_t to);
    void linkAfter(std::int32_t s, std::int32_t t);
    void unlink(std::int32_t s);
    void relabel(std::int32_t s);
    void cutOut(std::int32_t v);
    void insertAfter(std::int32_t c, std::int32_t v);
    void splitBefore(std::int32_t v);
    void splitHalf(std::int32_t s);
    void mergeAfter(std::int32_t a);
    void tidy(std::int32_t v);
    void moveLong(std::int32_t first, std::int32_t last, std::int32_t c);

    std::int64_t block_;
    std::int32_t segments_ = 0, head_ = -1; // in the list; its first
    std::vector<std::int32_t> next_, prev_, seg_;
    std::vector<std::int64_t> label_;
    std::vector<std::int32_t> first_, last_, size_, segNext_, segPrev_, spare_; // by segment
    std::vector<std::int64_t> rank_;                                            // by segment
    std::vector<std::int32_t> path_;                                            // scratch
};
