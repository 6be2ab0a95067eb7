/*
 * Checks planSlots and planRest against plans worked out by hand: which entries a slot batch
 * takes, at which byte of it each one lands and how far its clean extent reaches. Cases describe
 * stretches as sizes and gaps, which stretchesOf turns into offsets; run then gives the planner
 * these, the ranks, and empty marks. It folds the mark bits and the place array into one map, so a
 * single comparison shows an entry missing, added or misplaced.
 */
#include "slotbatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Ranks as the feed gives them: the first `known` at once, each later one as it
// is waited for.
struct TestRanks {
    // The index is the slot and the value is the entry that fills it; -1 is a rank that no entry
    // holds.
    std::vector<std::int32_t> entries;
    std::size_t seen = 0;
    std::size_t known() const { return seen; }
    // Nothing arrives on its own here, so polling finds no more than known() does and only entryAt
    // moves the count.
    std::size_t poll() const { return seen; }
    std::int32_t entryAt(std::size_t k)
    {
        // Asking for slot k makes every slot up to k known: with seen at 1, entryAt(2) raises it
        // to 3.
        if (k >= seen) seen = k + 1;
        return entries[k];
    }
};

// The defaults give stretches of 10 bytes, back to back and in CR LF, so a case states only what
// differs: {10, 5} is 10 bytes after a gap of 5.
struct Piece {
    std::uint64_t size = 10;
    std::uint64_t gapBefore = 0;
    bool crlf = true;
};

ChunkedVector<Stretch> stretchesOf(const std::vector<Piece> &pieces)
{
    ChunkedVector<Stretch> out;
    std::uint64_t at = 0;
    for (const Piece &p : pieces) {
        Stretch &s = out.emplaceBack();
        // The gap shifts this stretch and all later ones: with 5 bytes before entry 3, it runs
        // from 35 to 45 and entry 4 starts at 45.
        s.start = at + p.gapBefore;
        s.end = s.start + p.size;
        s.crlf = p.crlf;
        at = s.end;
    }
    return out;
}

struct Planned {
    SlotBatchPlan plan;
    std::map<std::size_t, std::uint64_t> destOf; // of each marked entry
};

// The marked entries with their places; the marks must cover no other bit.
template <class Plan> Planned run(const std::vector<Piece> &pieces, TestRanks ranks, Plan plan)
{
    const ChunkedVector<Stretch> stretches = stretchesOf(pieces);
    std::vector<std::uint64_t> marks((pieces.size() + 63) / 64, 0);
    // An entry marked without being given a place keeps this value, which no expected map holds,
    // so the comparison fails.
    std::vector<std::uint64_t> destOf(pieces.size(), UINT64_MAX);
    Planned out;
    out.plan = plan(stretches, static_cast<std::int64_t>(pieces.size()), ranks,
                    std::span<std::uint64_t>(marks), destOf.data());
    // The scan covers the whole last word, not just the entries, to catch stray bits; the inner
    // check keeps such a bit from reading past destOf.
    for (std::size_t e = 0; e < marks.size() * 64; ++e)
        if (marks[e / 64] >> (e % 64) & 1) {
            EXPECT_LT(e, pieces.size());
            if (e < pieces.size()) out.destOf[e] = destOf[e];
        }
    return out;
}

const std::vector<Piece> six(6);

std::vector<Piece> with(std::size_t at, Piece p)
{
    std::vector<Piece> pieces = six;
    pieces[at] = p;
    return pieces;
}

struct SlotsCase {
    const char *name;
    std::vector<Piece> pieces;
    std::vector<std::int32_t> ranks;
    std::size_t known;
    std::int64_t from;
    // Past `enough` bytes the batch no longer waits for unknown ranks; `limit` caps its size,
    // except that a first slot larger than it is still taken.
    std::uint64_t enough, limit;
    std::int64_t end;
    std::uint64_t bytes;
    // One past the last slot of the clean extent; equal to `from` when there is none.
    std::int64_t cleanEnd;
    std::map<std::size_t, std::uint64_t> destOf;
};

} // namespace

TEST(SlotBatchPlan, SlotsTakenIntoABatch)
{
    // Slot 0 takes entry 2, slot 1 entry 0, slot 2 entry 1. Under a limit of 35 these fill bytes 0
    // to 30, and a fourth slot would make 40.
    const std::vector<std::int32_t> shuffled = {2, 0, 1, 5, 4, 3};
    const std::vector<std::int32_t> inOrder = {0, 1, 2, 3, 4, 5};
    const SlotsCase cases[] = {
        {"first batch, up to the limit, in slot order",
         six,
         shuffled,
         6,
         0,
         0,
         35,
         3,
         30,
         3,
         {{2, 0}, {0, 10}, {1, 20}}},
        {"later batch, limit reached exactly",
         six,
         shuffled,
         6,
         3,
         0,
         20,
         5,
         20,
         5,
         {{5, 0}, {4, 10}}},
        {"a slot larger than the batch goes alone",
         with(0, {50}),
         inOrder,
         6,
         0,
         0,
         20,
         1,
         50,
         1,
         {{0, 0}}},
        {"the next slot would pass the limit",
         with(1, {50}),
         inOrder,
         6,
         0,
         0,
         20,
         1,
         10,
         1,
         {{0, 0}}},
        {"with enough, it stops at the ranks not yet known",
         six,
         shuffled,
         2,
         0,
         15,
         1000,
         2,
         20,
         2,
         {{2, 0}, {0, 10}}},
        {"short of enough, it waits for more ranks",
         six,
         shuffled,
         1,
         0,
         25,
         1000,
         3,
         30,
         3,
         {{2, 0}, {0, 10}, {1, 20}}},
        {"a gap between two slots breaks the clean extent",
         with(3, {10, 5}),
         inOrder,
         6,
         0,
         0,
         1000,
         6,
         60,
         0,
         {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}},
        {"a gap before the batch's first slot does not",
         with(3, {10, 5}),
         inOrder,
         6,
         3,
         0,
         1000,
         6,
         30,
         6,
         {{3, 0}, {4, 10}, {5, 20}}},
        {"a stretch not in CR LF breaks it",
         with(4, {10, 0, false}),
         shuffled,
         6,
         3,
         0,
         1000,
         6,
         30,
         3,
         {{5, 0}, {4, 10}, {3, 20}}},
        {"a rank without an entry breaks it",
         six,
         {0, -1, 1, 2, 3, 4},
         6,
         0,
         0,
         1000,
         6,
         50,
         0,
         {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},
    };
    for (const SlotsCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Planned got =
            run(c.pieces, {c.ranks, c.known}, [&](auto &s, auto n, auto &r, auto m, auto d) {
                return planSlots(s, n, r, c.from, c.enough, c.limit, m, d);
            });
        EXPECT_EQ(got.plan.end, c.end);
        EXPECT_EQ(got.plan.bytes, c.bytes);
        EXPECT_EQ(got.plan.cleanEnd, c.cleanEnd);
        // cleanBytes is compared only where a clean extent exists; in these cases it then spans
        // the whole batch, hence c.bytes.
        if (got.plan.cleanEnd > c.from) {
            EXPECT_EQ(got.plan.cleanBytes, c.bytes);
        }
        EXPECT_EQ(got.destOf, c.destOf);
    }
}

TEST(SlotBatchPlan, RestTakesEveryEntryNotWritten)
{
    // Slots 0 and 1 are written (entries 3 and 0); 2 and 3 are ranked (5 and 1).
    const std::vector<std::int32_t> ranks = {3, 0, 5, 1, 2, 4};
    struct Case {
        const char *name;
        std::vector<Piece> pieces;
        // Counted from slot 0, the two written slots included, so 2 means that none of the
        // remaining slots is ranked.
        std::size_t known;
        std::int64_t cleanEnd;
        std::uint64_t cleanBytes;
        std::map<std::size_t, std::uint64_t> destOf;
    } cases[] = {
        {"the ranked slots first, then file order",
         six,
         4,
         4,
         20,
         {{5, 0}, {1, 10}, {2, 20}, {4, 30}}},
        {"none ranked: file order", six, 2, 2, 0, {{1, 0}, {2, 10}, {4, 20}, {5, 30}}},
        {"a gap between the ranked slots: nothing clean",
         with(3, {10, 5}),
         4,
         2,
         0,
         {{5, 0}, {1, 10}, {2, 20}, {4, 30}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Planned got =
            run(c.pieces, {ranks, c.known}, [](auto &s, auto n, auto &r, auto m, auto d) {
                // Slot 2 is the first not written, and the four entries left take 4 * 10 = 40
                // bytes.
                return planRest(s, n, r, 2, 40, m, d);
            });
        EXPECT_EQ(got.plan.end, 6);
        EXPECT_EQ(got.plan.bytes, 40u);
        EXPECT_EQ(got.plan.cleanEnd, c.cleanEnd);
        // The clean extent covers the ranked front alone: two slots, 20 bytes, though the plan
        // runs on to slot 6.
        if (c.cleanEnd > 2) {
            EXPECT_EQ(got.plan.cleanBytes, c.cleanBytes);
        }
        EXPECT_EQ(got.destOf, c.destOf);
    }
}

TEST(SlotBatchPlan, RestAcrossMarkWords)
{
    // 70 entries in two words of marks: the bits past the last entry stay clear.
    const std::vector<Piece> pieces(70);
    // Slot k holds entry 69 - k, so the 60 written slots hold entries 10 to 69. What is left lies
    // in the first word of marks, and the second must stay zero.
    TestRanks ranks;
    for (std::int32_t e = 0; e < 70; ++e)
        ranks.entries.push_back(69 - e);
    ranks.seen = 62;
    const Planned got = run(pieces, ranks, [](auto &s, auto n, auto &r, auto m, auto d) {
        return planRest(s, n, r, 60, 100, m, d);
    });
    // Slots 60 and 61 hold entries 9 and 8; entries 0 to 7 follow in file order.
    std::map<std::size_t, std::uint64_t> expected = {{9, 0}, {8, 10}};
    for (std::size_t e = 0; e < 8; ++e)
        expected[e] = 20 + 10 * e;
    EXPECT_EQ(got.destOf, expected);
    EXPECT_EQ(got.plan.cleanEnd, 62);
    EXPECT_EQ(got.plan.cleanBytes, 20u);
}
