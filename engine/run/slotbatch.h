#pragma once

#include "arena.h"
#include "stretch.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Which slots the second pass gathers into its next slot batch, and where each
// entry's stretch lies in it. No threads and no reads: the ranks come from any
// source with known(), poll() and entryAt(k), which may wait for rank k.

// The sizes that shape the slot batches of one second pass.
struct BatchSizes {
    std::uint64_t batch = 0;      // the most a slot batch takes, but for the last ones
    std::uint64_t enough = 0;     // once a slot batch holds this much, it takes only ranked slots
    std::uint64_t largest = 0;    // the most any slot batch takes
    std::uint64_t sharedFrom = 0; // smaller slot batches are swept by one thread
};

// For an input of inputEnd bytes whose stretches hold stretchBytes; a given
// batchBytes above 0 sets both the slot batch and enough.
BatchSizes batchSizesFor(std::uint64_t inputEnd, std::uint64_t stretchBytes,
                           std::uint64_t batchBytes);

// Whether the slot batch at this point takes all that is left, left bytes of stretches,
// with ranked of the slots' ranks known. Up to the largest slot batch, whose room is
// there anyway: a drawing whose stretches fit is then gathered in one sweep while
// the index is built, and its output keeps pace with the ordering from the start.
inline bool takesRest(const BatchSizes &sizes, std::uint64_t left, std::size_t ranked,
                      std::int64_t slots)
{
    return left <= sizes.largest && ranked < static_cast<std::size_t>(slots);
}

// The most the slot batch ahead of the writer's may take, with left bytes not yet in a slot batch.
inline std::uint64_t aheadLimit(const BatchSizes &sizes, std::uint64_t left)
{
    return left <= sizes.largest ? left : sizes.batch;
}

struct SlotBatchPlan {
    std::int64_t end = 0;    // the first slot after the slot batch
    std::uint64_t bytes = 0; // of the stretches in it
    // The slots before cleanEnd have the slot batch's first cleanBytes as their output,
    // as they stand.
    std::int64_t cleanEnd = 0;
    std::uint64_t cleanBytes = 0;
};

inline void markEntry(std::span<std::uint64_t> marks, std::size_t entry)
{
    marks[entry / 64] |= std::uint64_t(1) << (entry % 64);
}

// The slots from `from` on: at least one, as many as fit in limit, and once the
// slot batch holds enough only those already ranked. Sets each entry's bit in marks
// and its place in destOf.
template <class Ranks>
SlotBatchPlan planSlots(const ChunkedVector<Stretch> &stretches, std::int64_t slots, Ranks &ranks,
                     std::int64_t from, std::uint64_t enough, std::uint64_t limit,
                     std::span<std::uint64_t> marks, std::uint64_t *destOf)
{
    std::uint64_t total = 0;
    std::int64_t to = from;
    // Whether the slot batch's bytes are its output as they stand: no gap between its
    // slots, and no line that the copy would change.
    bool clean = true;
    for (; to < slots; ++to) {
        const std::size_t slot = static_cast<std::size_t>(to);
        const std::size_t known = ranks.known();
        if (to > from && total >= enough && slot >= known && slot >= ranks.poll()) break;
        // Ranks jump all over the table: the record a few slots on is fetched now.
        constexpr std::size_t ahead = 16;
        if (slot + ahead < known)
            if (std::int32_t entry = ranks.entryAt(slot + ahead); entry >= 0)
                __builtin_prefetch(&stretches[static_cast<std::size_t>(entry)]);
        const std::int32_t entry = ranks.entryAt(slot);
        if (entry < 0) {
            clean = false;
            continue;
        }
        const std::size_t e = static_cast<std::size_t>(entry);
        const Stretch &piece = stretches[e];
        const std::uint64_t size = batchBytesOf(piece);
        if (to > from && total + size > limit) break;
        // Converted in the slot batch, a bare LF stretch is its output too.
        clean = clean && readyInBatch(piece) &&
                (to == from || stretches[slot].start == stretches[slot - 1].end);
        markEntry(marks, e);
        destOf[e] = total;
        total += size;
    }
    return {to, total, clean ? to : from, total};
}

// Every entry not in a slot before `from`, left bytes of stretches: those of the
// slots already ranked first, in slot order, so that they may go out whole; then
// the others in file order, as the slots left hold just these.
template <class Ranks>
SlotBatchPlan planRest(const ChunkedVector<Stretch> &stretches, std::int64_t slots, Ranks &ranks,
                    std::int64_t from, std::uint64_t left, std::span<std::uint64_t> marks,
                    std::uint64_t *destOf)
{
    for (std::size_t k = 0; k < static_cast<std::size_t>(from); ++k)
        if (std::int32_t entry = ranks.entryAt(k); entry >= 0)
            markEntry(marks, static_cast<std::size_t>(entry));
    SlotBatchPlan ranked{from, 0, from, 0};
    if (static_cast<std::size_t>(from) < ranks.known())
        ranked = planSlots(stretches, slots, ranks, from, 0, UINT64_MAX, marks, destOf);
    // Turned round, the marks are the entries of no slot before ranked.end.
    const std::size_t n = static_cast<std::size_t>(slots);
    for (std::uint64_t &word : marks)
        word = ~word;
    if (n % 64) marks.back() &= (std::uint64_t(1) << (n % 64)) - 1;
    std::uint64_t next = ranked.bytes;
    for (std::size_t w = 0; w < marks.size(); ++w)
        for (std::uint64_t bits = marks[w]; bits; bits &= bits - 1) {
            const std::size_t e = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            destOf[e] = next;
            next += batchBytesOf(stretches[e]);
        }
    for (std::int64_t k = from; k < ranked.end; ++k)
        if (std::int32_t entry = ranks.entryAt(static_cast<std::size_t>(k)); entry >= 0)
            markEntry(marks, static_cast<std::size_t>(entry));
    return {slots, left, ranked.cleanEnd, ranked.cleanBytes};
}
