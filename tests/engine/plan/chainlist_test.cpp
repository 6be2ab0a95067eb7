#include "chainlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The same moves on a plain vector, the model the list must agree with.
void modelMove(std::vector<std::int32_t> &seq, std::int32_t first, std::int32_t last,
               std::int32_t c, bool turned)
{
    const auto at = [&](std::int32_t v) {
        return std::find(seq.begin(), seq.end(), v) - seq.begin();
    };
    const auto p = at(first), q = at(last) + 1;
    std::vector<std::int32_t> path(seq.begin() + p, seq.begin() + q);
    if (turned) std::reverse(path.begin(), path.end());
    seq.erase(seq.begin() + p, seq.begin() + q);
    seq.insert(seq.begin() + at(c) + 1, path.begin(), path.end());
}

void expectSame(const ChainList &list, const std::vector<std::int32_t> &seq)
{
    ASSERT_EQ(list.sequence(), seq);
    const auto n = static_cast<std::int32_t>(seq.size());
    for (std::int32_t k = 0; k < n; ++k) {
        const auto v = static_cast<std::size_t>(seq[static_cast<std::size_t>(k)]);
        EXPECT_EQ(list.prev(static_cast<std::int32_t>(v)),
                  k > 0 ? seq[static_cast<std::size_t>(k) - 1] : -1);
        EXPECT_EQ(list.next(static_cast<std::int32_t>(v)),
                  k + 1 < n ? seq[static_cast<std::size_t>(k) + 1] : -1);
    }
    // Order against positions, on a sample of pairs.
    std::vector<std::int64_t> pos(seq.size());
    for (std::size_t k = 0; k < seq.size(); ++k)
        pos[static_cast<std::size_t>(seq[k])] = static_cast<std::int64_t>(k);
    for (std::int32_t u = 0; u < n; u += 7)
        for (std::int32_t v = 0; v < n; v += 5)
            ASSERT_EQ(list.before(u, v),
                      pos[static_cast<std::size_t>(u)] < pos[static_cast<std::size_t>(v)])
                << u << " " << v;
    // The length a path holds at least never passes its true length, whatever the bound.
    for (std::int32_t u = 0; u < n; u += 11)
        for (std::int32_t v = 0; v < n; v += 13) {
            const auto pu = pos[static_cast<std::size_t>(u)], pv = pos[static_cast<std::size_t>(v)];
            if (pu > pv) continue;
            for (const std::int64_t most : {4, 100, 1 << 20})
                ASSERT_LE(list.leastLength(u, v, most), pv - pu + 1) << u << " " << v;
        }
}

} // namespace

// Random moves of paths short and long, turned and not, and turns in place, on chains
// small enough for one segment and long enough for many.
TEST(ChainList, AgreesWithAVectorUnderRandomMovesAndTurns)
{
    for (const std::int32_t n : {1, 2, 5, 40, 300, 3000}) {
        std::vector<std::int32_t> seq(static_cast<std::size_t>(n));
        std::iota(seq.begin(), seq.end(), 0);
        std::shuffle(seq.begin(), seq.end(), std::mt19937(static_cast<unsigned>(n)));
        ChainList list(seq);
        expectSame(list, seq);
        std::mt19937 rnd(42);
        for (int step = 0; step < 3000 && n >= 3; ++step) {
            const auto pick = [&](std::int64_t lo, std::int64_t hi) {
                return std::uniform_int_distribution<std::int64_t>(lo, hi)(rnd);
            };
            const bool longPath = step % 3 == 0, turned = step % 4 == 1;
            const std::int64_t p = pick(0, n - 1);
            const std::int64_t q =
                std::min<std::int64_t>(n - 1, p + (longPath ? pick(0, n / 2) : pick(0, 4)));
            const std::int32_t first = seq[static_cast<std::size_t>(p)],
                               last = seq[static_cast<std::size_t>(q)];
            if (step % 5 == 4) {
                list.turn(first, last);
                std::reverse(seq.begin() + p, seq.begin() + q + 1);
            } else {
                if (q - p + 1 >= n - 1) continue;
                std::int64_t pc;
                do
                    pc = pick(0, n - 1);
                while ((pc >= p && pc <= q) || pc == p - 1);
                const std::int32_t c = seq[static_cast<std::size_t>(pc)];
                list.move(first, last, c, turned);
                modelMove(seq, first, last, c, turned);
            }
            if (step % 37 == 0 || n < 50) expectSame(list, seq);
        }
        expectSame(list, seq);
    }
}

// Moves that all land in one place: the segments there pile up in one group and split it,
// their ranks run out of room between two neighbours, and the ranks at either end of the
// chain drift outwards; the order must hold throughout.
TEST(ChainList, AgreesWithAVectorWhenMovesCrowdOnePlace)
{
    enum class Where { AfterOneNode, Front, Back };
    struct Case {
        const char *name;
        Where where;
        std::int64_t pathLength;
    };
    const Case cases[] = {
        {"single nodes after one node", Where::AfterOneNode, 1},
        {"short paths after one node", Where::AfterOneNode, 3},
        {"long paths after one node", Where::AfterOneNode, 40},
        {"long paths to the front", Where::Front, 40},
        {"long paths to the back", Where::Back, 40},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const std::int32_t n = 5000;
        std::vector<std::int32_t> seq(static_cast<std::size_t>(n));
        std::iota(seq.begin(), seq.end(), 0);
        ChainList list(seq);
        std::mt19937 rnd(7);
        const std::int32_t anchor = n / 2;
        for (int step = 0; step < 4000; ++step) {
            const std::int64_t at = std::find(seq.begin(), seq.end(), anchor) - seq.begin();
            // A path wholly on one side of the anchor, and not just after it.
            std::int64_t p;
            do
                p = std::uniform_int_distribution<std::int64_t>(0, n - test.pathLength)(rnd);
            while (p <= at + 1 && p + test.pathLength > at);
            const std::int64_t q = p + test.pathLength - 1;
            const std::int32_t first = seq[static_cast<std::size_t>(p)],
                               last = seq[static_cast<std::size_t>(q)];
            std::int32_t c = anchor;
            if (test.where == Where::Front) {
                // After the first node, as a move goes after some node.
                if (p <= 1) continue;
                c = seq[0];
            } else if (test.where == Where::Back) {
                if (q == n - 1) continue;
                c = seq.back();
            }
            const bool turned = step % 3 == 0;
            list.move(first, last, c, turned);
            modelMove(seq, first, last, c, turned);
            if (step % 499 == 0) expectSame(list, seq);
        }
        expectSame(list, seq);
    }
}
