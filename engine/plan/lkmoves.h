#pragma once

#include <cstddef>
#include <cstdint>

// Moves of Lin and Kernighan's kind on a directed chain: a sequence of up to `depth`
// reversals, each making a short new hop from the end of the hop the last one left, tried
// one after another and kept as soon as the whole sequence gains; undone otherwise. Each
// step's new hop must leave a positive gain so far, which keeps the tree of tries small;
// each reversal is priced as it really is, its hops turned round.
//
// Route: next(v) and prev(v) (-1 past the ends), after(u, v), d(u, v) (0 towards -1),
// k(), succ(v, j) and pred(v, j) (the j-th candidate of v, nearest first, or -1),
// priceTurn(first, last, inner) (false where the run may not be turned or is too long,
// else the change of its inner hops), turn(first, last), unturn(first, last) (undoes the
// last turn) and touch(v).
namespace lk {

struct Limits {
    int depth = 3;
    // Candidates tried at each step, by its depth; the last for all deeper ones.
    std::size_t breadth[3] = {5, 3, 2};
    std::size_t breadthAt(int step) const { return breadth[step < 3 ? step : 2]; }
};

// One step from the open hop a -> b (b = next(a)), with the gain so far counting that hop
// as taken away; t1, one end of the open hop, stays in every open hop that follows, so
// the hops taken and made alternate along one path. From the tail (t1 = a), a new hop at
// b: i -> b for a candidate i before a, by turning i .. a, leaves prev(i) -> a open; or
// b -> s for a candidate s after b, by turning b .. prev(s), leaves a -> prev(s) open.
// From the head (t1 = b), a new hop at a: a -> z for z after b, by turning b .. z, leaves
// b -> next(z) open; or c -> a for c before a, by turning next(c) .. a, leaves
// next(c) -> b open.
template <class Route>
bool step(Route &r, const Limits &lim, std::int32_t a, bool fromTail, double open, int depth,
          double &gained, double scale)
{
    const std::int32_t b = r.next(a);
    if (b < 0) return false;
    const std::size_t breadth = lim.breadthAt(depth);
    std::size_t tried = 0;
    // Turns first .. last, which takes away out and makes the open hop x -> y; keeps it
    // when that closes with a gain or a deeper step finds one, else turns it back.
    auto attempt = [&](double partial, std::int32_t first, std::int32_t last, double out,
                       std::int32_t x, std::int32_t y, bool tail, std::int32_t far) {
        double inner = 0;
        ++tried;
        if (!r.priceTurn(first, last, inner)) return false;
        const double reopened = partial + out + inner;
        r.turn(first, last);
        const double closed = reopened - r.d(x, y);
        if (closed > 1e-9 * (scale + 1e-300) ||
            (depth + 1 < lim.depth &&
             step(r, lim, x, tail, reopened, depth + 1, gained, scale))) {
            if (closed > 1e-9 * (scale + 1e-300)) gained = closed;
            r.touch(a), r.touch(b), r.touch(far), r.touch(x), r.touch(y);
            return true;
        }
        r.unturn(last, first);
        return false;
    };
    bool bySucc = true, byPred = true;
    for (std::size_t j = 0; j < r.k() && (bySucc || byPred) && tried < breadth; ++j) {
        if (fromTail) {
            const std::int32_t i = byPred ? r.pred(b, j) : -1;
            if (i >= 0 && i != a) {
                const double partial = open - r.d(i, b);
                if (partial <= 0)
                    byPred = false; // the candidates come nearest first
                else if (r.after(a, i) && r.prev(i) >= 0) {
                    const std::int32_t pi = r.prev(i);
                    if (attempt(partial, i, a, r.d(pi, i), pi, a, false, i)) return true;
                }
            }
            const std::int32_t s = bySucc ? r.succ(b, j) : -1;
            if (s >= 0 && s != b && s != r.next(b)) {
                const double partial = open - r.d(b, s);
                if (partial <= 0)
                    bySucc = false;
                else if (r.after(s, b)) {
                    const std::int32_t ps = r.prev(s);
                    if (attempt(partial, b, ps, r.d(ps, s), a, ps, true, s)) return true;
                }
            }
        } else {
            const std::int32_t z = bySucc ? r.succ(a, j) : -1;
            if (z >= 0 && z != b) {
                const double partial = open - r.d(a, z);
                if (partial <= 0)
                    bySucc = false;
                else if (r.after(z, b)) {
                    const std::int32_t nz = r.next(z);
                    if (attempt(partial, b, z, r.d(z, nz), b, nz, true, z)) return true;
                }
            }
            const std::int32_t c = byPred ? r.pred(a, j) : -1;
            if (c >= 0 && c != a && c != r.prev(a)) {
                const double partial = open - r.d(c, a);
                if (partial <= 0)
                    byPred = false;
                else if (r.after(a, c)) {
                    const std::int32_t nc = r.next(c);
                    if (attempt(partial, nc, a, r.d(c, nc), nc, b, false, c)) return true;
                }
            }
        }
    }
    return false;
}

// A gaining sequence from v: from the hop that leaves it or the one that reaches it, each
// end of it kept in turn; what it gains in gained.
template <class Route> bool improve(Route &r, const Limits &lim, std::int32_t v, double &gained)
{
    for (const std::int32_t a : {v, r.prev(v)}) {
        if (a < 0 || r.next(a) < 0) continue;
        const double open = r.d(a, r.next(a));
        for (const bool fromTail : {true, false})
            if (step(r, lim, a, fromTail, open, 0, gained, open)) return true;
    }
    return false;
}

} // namespace lk
