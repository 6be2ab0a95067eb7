#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// Kicks for a settled chain: a double bridge of two short runs next to each other, x, B,
// C, D becoming x, C, B, D, which no single local move reaches, repaired by the local
// moves from its ends; kept where kick and repair gain together, else undone. The runs
// are drawn from a fixed sequence, so that the same chain gets the same kicks.
//
// Route: nodes() (node 0 the start, which never moves), next(v) (-1 after the last),
// movable(v), d(u, v) (the hop from u's exit to v's entry, 0 to -1), maySwap(b, bEnd, c,
// cEnd) (whether the run b .. bEnd may follow c .. cEnd), kick(x, b, bEnd, c, cEnd, gain)
// (makes the swap, repairs, returns the total gain) and undo().
namespace kicks {

// splitmix64: small, and the same on every platform.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// The last node of the run of len movable nodes from v, or -1 where the chain ends first
// or a node may not move.
// As the longest run: kicks between nodes found by walks instead of runs along the chain.
constexpr std::int64_t walked = -1;

template <class Route> std::int32_t runEnd(const Route &route, std::int32_t v, std::int64_t len)
{
    if (v < 0 || !route.movable(v)) return -1;
    for (std::int64_t i = 1; i < len; ++i) {
        v = route.next(v);
        if (v < 0 || !route.movable(v)) return -1;
    }
    return v;
}

// A node a few steps from v through the candidates, either way.
template <class Route> std::int32_t walkFrom(const Route &route, std::int32_t v, Draw &draw)
{
    const std::int64_t reach = static_cast<std::int64_t>(route.k() < 5 ? route.k() : 5);
    for (std::int64_t step = 1 + draw.below(2); step > 0 && reach > 0; --step) {
        const auto j = static_cast<std::size_t>(draw.below(reach));
        const std::int32_t w = draw.below(2) ? route.succ(v, j) : route.pred(v, j);
        if (w >= 0) v = w;
    }
    return v;
}

// The double bridge between three nodes near each other in the plane, found by walks
// through the candidates from a random one: a, B, C, D with B ending at the second of them
// in chain order and C at the third, becoming a, C, B, D.
template <class Route> void walkKicks(Route &route, std::int64_t count)
{
    Draw draw(0x5eed5eedu);
    for (std::int64_t k = 0; k < count; ++k) {
        std::int32_t p[3];
        p[0] = static_cast<std::int32_t>(draw.below(route.nodes()));
        p[1] = walkFrom(route, p[0], draw);
        p[2] = walkFrom(route, draw.below(2) ? p[0] : p[1], draw);
        if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) continue;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j + 1 < 3 - i; ++j)
                if (route.after(p[j], p[j + 1])) std::swap(p[j], p[j + 1]);
        const std::int32_t a = p[0], bEnd = p[1], cEnd = p[2];
        const std::int32_t b = route.next(a), c = route.next(bEnd);
        if (b == c || !route.movable(b) || !route.movable(cEnd)) continue;
        const std::int32_t behind = route.next(cEnd);
        const double removed = route.d(a, b) + route.d(bEnd, c) + route.d(cEnd, behind);
        const double gain = removed - (route.d(a, c) + route.d(cEnd, b) + route.d(bEnd, behind));
        if (!route.maySwap(b, bEnd, c, cEnd)) continue;
        if (route.kick(a, b, bEnd, c, cEnd, gain) > 1e-9 * removed) continue;
        route.undo();
    }
}

template <class Route> void kickRoute(Route &route, std::int64_t count, std::int64_t longest)
{
    if (route.nodes() < 4) return;
    if (longest == walked) {
        walkKicks(route, count);
        return;
    }
    if (longest < 1) return;
    Draw draw(0x5eed5eedu);
    for (std::int64_t k = 0; k < count; ++k) {
        const auto x = static_cast<std::int32_t>(draw.below(route.nodes()));
        const std::int64_t lenB = 1 + draw.below(longest), lenC = 1 + draw.below(longest);
        const std::int32_t b = route.next(x);
        const std::int32_t bEnd = runEnd(route, b, lenB);
        if (bEnd < 0) continue;
        const std::int32_t c = route.next(bEnd);
        const std::int32_t cEnd = runEnd(route, c, lenC);
        if (cEnd < 0) continue;
        const std::int32_t behind = route.next(cEnd);
        const double removed = route.d(x, b) + route.d(bEnd, c) + route.d(cEnd, behind);
        const double gain = removed - (route.d(x, c) + route.d(cEnd, b) + route.d(bEnd, behind));
        if (!route.maySwap(b, bEnd, c, cEnd)) continue;
        if (route.kick(x, b, bEnd, c, cEnd, gain) > 1e-9 * removed) continue;
        route.undo();
    }
}

} // namespace kicks
