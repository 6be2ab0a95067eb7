/*
 * Chains entries by distance while also choosing how each is cut: as written, reversed, or begun
 * at another of its points. Choices lays out one row per entry and turn; a search then takes the
 * nearest row whose entry waits for no inner entry, and the entry's other rows go out with it.
 * chainChoices tries a flat tree, then one in space, and falls back to a scan of all rows; these
 * searches record what they take through place, which also counts down the waiting contours. The
 * last functions need no chain: they pick turns by distance from the start, or apply given turns
 * to a table.
 */
#include "turnchoice.h"

#include "containment.h"
#include "entrytree.h"
#include "helperthread.h"

#include <algorithm>
#include <functional>
#include <memory>

using entrytree::EntryEnds;
using entrytree::EntrySource;
using entrytree::EntryTree;
using entrytree::TreeVerdict;

namespace {

// The turns turnsFor gives p, counted.
std::int32_t turnCount(const tpoly &p, const TurnRules &rules)
{
    // Must agree with turnAt, which numbers the same turns from 0. A rotatable entry with anzp = 5
    // gives 1 + 4 = 5 turns, 0 to 4; a reversible one gives 2.
    std::int32_t count = 1;
    if (rules.reverse && canReverse(p)) ++count;
    if (rules.bestStart && canRotate(p) && p.psData) count += p.anzp - 1;
    return count;
}

// The k-th of the turns turnsFor gives p: an open entry is never rotated, a closed one
// never reversed.
std::int32_t turnAt(const tpoly &p, const TurnRules &rules, std::int32_t k)
{
    if (k == 0) return turnAsWritten;
    // A reversible entry has only k = 1 beside the written turn, as it is never rotated too. For a
    // rotation, k is itself the index in psData of the point where the cut begins.
    return rules.reverse && canReverse(p) ? turnReversed : k;
}

// p's entry and exit when cut with the turn given, as turnEnds gives them.
EntryEnds endsOf(const tpoly &p, std::int32_t turn)
{
    // These ends also stay for a rotation whose index is out of range or whose entry has no
    // psData.
    EntryEnds e{p.reinx, p.reiny, p.reinz, p.rausx, p.rausy, p.rausz};
    if (turn == turnReversed) {
        std::swap(e.reinx, e.rausx), std::swap(e.reiny, e.rausy), std::swap(e.reinz, e.rausz);
    } else if (turn > 0 && p.psData && turn < p.anzp) {
        const Tmypoi &v = p.psData[turn];
        // With rotationExits, a second block of anzp points holds the exit for each beginning: for
        // anzp = 4 and turn 2 it is psData[6]. Without it the cut ends where it begins.
        const Tmypoi &w = p.rotationExits ? p.psData[p.anzp + turn] : v;
        e = {v.x, v.y, v.z, w.x, w.y, w.z};
    }
    return e;
}

} // namespace

std::vector<std::int32_t> turnsFor(const tpoly &p, const TurnRules &rules)
{
    std::vector<std::int32_t> turns;
    for (std::int32_t k = 0; k < turnCount(p, rules); ++k)
        turns.push_back(turnAt(p, rules, k));
    return turns;
}

namespace {

// Entries per part of the rows' set-up.
constexpr std::size_t choicePart = 1 << 16;

// Every way of cutting every entry, a row each: its entry and its turn, the k-th of its
// entry's turns; the ends are made from the table as they are read.
struct Choices final : EntrySource {
    // The entries, from a table or one at a time.
    const EntityTable *table;
    // One of the two pointers is null: entry() reads the table where there is one, else asks
    // entries. Both are borrowed and must outlive the rows.
    const TurnEntries *entries;
    TurnRules rules;
    BulkVector<std::int32_t> owner;
    BulkVector<std::int64_t> first; // entry -> its first row; first[n] is every row

    Choices(const EntityTable *t, const TurnEntries *e, std::size_t n, const TurnRules &given)
        : table(t), entries(e), rules(given)
    {
        // A row's number depends on all the counts before it, so the counts are taken in parallel,
        // each into its own slot, then summed serially, and only then are the owners filled in
        // parallel. Counts 1, 2 and 4 give first = 0, 1, 3, 7 and owner = 0, 1, 1, 2, 2, 2, 2.
        first.resize(n + 1);
        first[0] = 0;
        forEachIndex(n, choicePart, [&](std::size_t i) { first[i + 1] = turnCount(entry(i), rules); });
        for (std::size_t i = 0; i < n; ++i)
            first[i + 1] += first[i];
        owner.resize(static_cast<std::size_t>(first[n]));
        forEachIndex(n, choicePart, [&](std::size_t i) {
            for (auto r = static_cast<std::size_t>(first[i]); r < static_cast<std::size_t>(first[i + 1]); ++r)
                owner[r] = static_cast<std::int32_t>(i);
        });
    }
    const tpoly &entry(std::size_t i) const
    {
        return table ? table->polys[static_cast<std::int32_t>(i)] : entries->at(i);
    }
    std::size_t size() const override { return owner.size(); }
    std::int32_t turn(std::size_t row) const
    {
        const auto e = static_cast<std::size_t>(owner[row]);
        return turnAt(entry(e), rules, static_cast<std::int32_t>(static_cast<std::int64_t>(row) - first[e]));
    }
    EntryEnds at(std::size_t row) const override
    {
        return endsOf(entry(static_cast<std::size_t>(owner[row])), turn(row));
    }

    // What a row's tree entry carries, so that the step that takes it finds its entry and
    // the entry's other rows in what it has just read: the entry (bits 0-31), the row's
    // place among them (32-46), their count (47-62; 0 where they do not fit) and whether
    // the entry's second row is it reversed (63).
    std::int64_t carried(std::size_t row) const
    {
        const auto e = static_cast<std::size_t>(owner[row]);
        const auto k = static_cast<std::uint64_t>(static_cast<std::int64_t>(row) - first[e]);
        const auto count = static_cast<std::uint64_t>(first[e + 1] - first[e]);
        // An entry has at least one row, so a count of 0 can only mean that the numbers did not
        // fit. In an entry of 40000 rows the first 32768 fit and the later ones do not, so this is
        // settled row by row.
        const bool fits = k < (1u << 15) && count < (1u << 16);
        const bool reversible = rules.reverse && canReverse(entry(e));
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(e) | (fits ? k << 32 | count << 47 : 0) |
                                         (reversible ? std::uint64_t(1) << 63 : 0));
    }
};

// A taken row's facts, from what it carried or else from the rows.
struct TakenRow {
    std::int32_t entry, turn;
    std::int64_t first, end; // the entry's rows

    TakenRow(const Choices &c, std::int32_t row, std::int64_t carried)
    {
        // Unsigned, so that shifting bit 63 down brings in zeros and not copies of the sign.
        const auto bits = static_cast<std::uint64_t>(carried);
        entry = static_cast<std::int32_t>(bits & 0xFFFFFFFFu);
        const auto count = static_cast<std::int64_t>((bits >> 47) & 0xFFFFu);
        // Slower, but good for a row of any size: the entry number is carried even when its place
        // and count are not.
        if (count == 0) {
            first = c.first[static_cast<std::size_t>(entry)];
            end = c.first[static_cast<std::size_t>(entry) + 1];
            turn = c.turn(static_cast<std::size_t>(row));
            return;
        }
        const auto k = static_cast<std::int32_t>((bits >> 32) & 0x7FFFu);
        // Row 20 with k = 1 and count = 4 gives the rows 19 to 22, without a look at first or
        // owner.
        first = row - k;
        end = first + count;
        // Has to decide as turnAt does, with bit 63 in place of asking the entry whether it can be
        // reversed.
        turn = k == 0 ? turnAsWritten : bits >> 63 ? turnReversed : k;
    }
};

// Contours wait for their inner entries: blocked counts them by entry.
std::vector<std::int32_t> blockedOf(const Containment &inside, std::size_t n)
{
    // Where innerCount is shorter than n, the entries past its end get 0 and are free from the
    // outset.
    std::vector<std::int32_t> blocked(inside.innerCount.begin(), inside.innerCount.end());
    blocked.resize(n, 0);
    return blocked;
}

void place(std::int32_t e, std::int32_t turn, const Containment &inside,
           std::vector<std::int32_t> &blocked, TurnedOrder &order,
           const std::function<void(std::int32_t)> &freed)
{
    order.seq.push_back(e);
    order.turns[static_cast<std::size_t>(e)] = turn;
    if (order.sink) order.sink->placed(e, turn);
    if (inside.empty()) return;
    for (std::int32_t ct : inside.containersOf(static_cast<std::size_t>(e)))
        if (--blocked[static_cast<std::size_t>(ct)] == 0) freed(ct);
}

// Looks at every row at every step, so its time grows with entries times rows, but it needs
// nothing built beforehand. p moves to the exit of each row taken, and is left for the caller at
// the last one.
void scanTurned(const Choices &c, const StartPoint &start, double (&p)[3],
                const Containment &inside, TurnedOrder &order)
{
    const std::size_t n = c.first.size() - 1;
    std::vector<std::int32_t> blocked = blockedOf(inside, n);
    std::vector<char> placed(n, 0);
    for (std::size_t step = 0; step < n; ++step) {
        std::int32_t best = -1;
        double bestDistance = 0;
        for (std::size_t r = 0; r < c.size(); ++r) {
            const auto e = static_cast<std::size_t>(c.owner[r]);
            if (placed[e] || blocked[e] > 0) continue;
            const EntryEnds q = c.at(r);
            const double d = criterionDistance(SortCriterion::LastPart, start, p[0], p[1], p[2],
                                               q.reinx, q.reiny, q.reinz);
            // The first eligible row is taken whatever its distance. After it only a strictly
            // smaller one wins, so ties go to the lower row: the earlier entry, and within an
            // entry the written turn first.
            if (best < 0 || d < bestDistance) {
                best = static_cast<std::int32_t>(r);
                bestDistance = d;
            }
        }
        if (best < 0) break; // a cycle of containment: the rest follow in order
        placed[static_cast<std::size_t>(c.owner[static_cast<std::size_t>(best)])] = 1;
        // Nothing to do for a freed contour here, as the next step reads blocked afresh.
        place(c.owner[static_cast<std::size_t>(best)], c.turn(static_cast<std::size_t>(best)),
              inside, blocked, order, [](std::int32_t) {});
        const EntryEnds q = c.at(static_cast<std::size_t>(best));
        p[0] = q.rausx, p[1] = q.rausy, p[2] = q.rausz;
    }
}

// The same greedy choice through a tree of rows. Rows of waiting contours sleep in it until the
// last entry inside is placed, then all of that contour's rows wake together.
template <int Dim>
TreeVerdict treeTurned(EntryTree<Dim, true> &tree, const Choices &c, const StartPoint &start,
                       double (&p)[3], const Containment &inside, TurnedOrder &order)
{
    // Returns before order or blocked is touched, so the caller can try another way from the same
    // state.
    if (tree.verdict() != TreeVerdict::Usable) return tree.verdict();
    const std::size_t n = c.first.size() - 1;
    std::vector<std::int32_t> blocked = blockedOf(inside, n);
    tree.carry([&](std::int32_t row) { return c.carried(static_cast<std::size_t>(row)); });
    tree.sleepWhere([&](std::int32_t row) {
        return blocked[static_cast<std::size_t>(c.owner[static_cast<std::size_t>(row)])] > 0;
    });
    auto rowsOf = [&](std::int32_t e, auto &&f) {
        for (std::int64_t r = c.first[static_cast<std::size_t>(e)];
             r < c.first[static_cast<std::size_t>(e) + 1]; ++r)
            f(static_cast<std::int32_t>(r));
    };
    const std::function<void(std::int32_t)> wake = [&](std::int32_t ct) {
        rowsOf(ct, [&](std::int32_t r) { tree.wake(r); });
    };
    while (!tree.empty()) {
        // The entry's contours, asked for as soon as the entry it likely takes is known.
        const std::int32_t row = tree.takeNearest(start, p, [&](const auto &likely) {
            if (inside.empty()) return;
            // Only a hint to the processor: a wrong guess costs time and does not change the
            // result. The low 32 bits name the entry for every row, whether or not the rest
            // fitted.
            const auto e = static_cast<std::uint64_t>(likely.carried) & 0xFFFFFFFFu;
            __builtin_prefetch(&inside.start[static_cast<std::size_t>(e)]);
        });
        const TakenRow taken(c, row, tree.lastCarried());
        // The entry's other turns must leave the tree, or it would be taken again with another
        // cut.
        for (std::int64_t r = taken.first; r < taken.end; ++r)
            if (r != row) tree.drop(static_cast<std::int32_t>(r));
        place(taken.entry, taken.turn, inside, blocked, order, wake);
    }
    return TreeVerdict::Usable;
}

} // namespace

namespace {

void chainChoices(const Choices &c, std::size_t n, const StartPoint &start, double (&p)[3],
                  const Containment &inside, bool plain, TurnedOrder &order)
{
    order.seq.clear();
    order.seq.reserve(n);
    order.turns.assign(n, turnAsWritten);
    // Starting from NotFinite sends a plain request, or a start point that is not finite, straight
    // to the scan.
    TreeVerdict verdict = TreeVerdict::NotFinite;
    if (!plain && entrytree::finitePoint(p[0], p[1], p[2])) {
        // The height of row 0 stands for the whole plane; should the tree find the rows not flat,
        // the one in space is built instead. Row 0 exists because both callers return early when
        // there are no entries.
        EntryTree<2, true> flat(c, c.at(0).reinz);
        verdict = treeTurned<2>(flat, c, start, p, inside, order);
        if (verdict == TreeVerdict::NotFlat) {
            EntryTree<3, true> tree(c, 0);
            verdict = treeTurned<3>(tree, c, start, p, inside, order);
        }
    }
    if (verdict == TreeVerdict::NotFinite) {
        order.seq.clear();
        scanTurned(c, start, p, inside, order);
    }
    // Containment has no cycles; should one appear, the entries left follow as written.
    if (order.seq.size() < n) {
        // placed is rebuilt from seq, since the searches keep no such record for their caller.
        std::vector<char> placed(n, 0);
        for (std::int32_t i : order.seq)
            placed[static_cast<std::size_t>(i)] = 1;
        for (std::size_t i = 0; i < n; ++i)
            if (!placed[i]) {
                order.seq.push_back(static_cast<std::int32_t>(i));
                order.turns[i] = turnAsWritten;
                if (order.sink) order.sink->placed(static_cast<std::int32_t>(i), turnAsWritten);
            }
    }
}

} // namespace

void chainTurned(const EntityTable &table, const StartPoint &start, double (&p)[3],
                 const Containment &inside, const TurnRules &rules, bool plain,
                 TurnedOrder &order)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    // Cleared ahead of the early return, so that an empty table leaves no order from an earlier
    // call.
    order.seq.clear();
    order.turns.clear();
    if (n == 0) return;
    const Choices c(&table, nullptr, n, rules);
    chainChoices(c, n, start, p, inside, plain, order);
}

void chainTurned(const TurnEntries &entries, const StartPoint &start, double (&p)[3],
                 const Containment &inside, const TurnRules &rules, bool plain,
                 TurnedOrder &order)
{
    const std::size_t n = entries.size();
    order.seq.clear();
    order.turns.clear();
    if (n == 0) return;
    // The temporary Choices lives until the call returns, which is as long as the trees and the
    // scan read from it.
    chainChoices(Choices(nullptr, &entries, n, rules), n, start, p, inside, plain, order);
}

// Each entry is judged alone, by the distance from the start point to its entry under each turn;
// no entry's choice affects another's.
std::vector<std::int32_t> nearestTurns(const EntityTable &table, SortCriterion criterion,
                                       const StartPoint &start, const TurnRules &rules)
{
    std::vector<std::int32_t> turns(static_cast<std::size_t>(table.anzpoly), turnAsWritten);
    const double at[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                          static_cast<double>(start.z)};
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        double best = 0;
        bool found = false;
        const tpoly &p = table.polys[i];
        for (std::int32_t k = 0; k < turnCount(p, rules); ++k) {
            const std::int32_t t = turnAt(p, rules, k);
            const EntryEnds q = endsOf(p, t);
            const double d =
                criterionDistance(criterion, start, at[0], at[1], at[2], q.reinx, q.reiny, q.reinz);
            // Only a strictly smaller distance replaces the best: distances 5, 2, 2 for k = 0, 1,
            // 2 choose k = 1, and a tie with the written turn keeps it.
            if (!found || d < best) {
                best = d;
                found = true;
                turns[static_cast<std::size_t>(i)] = t;
            }
        }
    }
    return turns;
}

// turns is indexed by entry and needs a value for each one. The parts can run side by side as each
// index changes its own entry only.
void turnInPlace(EntityTable &table, const std::vector<std::int32_t> &turns)
{
    forEachIndex(static_cast<std::size_t>(table.anzpoly), choicePart, [&](std::size_t i) {
        turnEnds(table.polys[i], turns[i]);
    });
}

EntityTable turnedTable(const EntityTable &table, const std::vector<std::int32_t> &turns)
{
    EntityTable turned;
    const auto n = static_cast<std::size_t>(table.anzpoly);
    // Room for all n comes first, so that the parts below write to separate slots that already
    // exist.
    turned.polys.growTo(n);
    // On every core: the copy's pages fault in where each part writes them.
    forEachIndex(n, choicePart, [&](std::size_t i) {
        tpoly &q = turned.polys[i] = table.polys[static_cast<std::int32_t>(i)];
        turnEnds(q, turns[i]);
    });
    turned.anzpoly = table.anzpoly;
    return turned;
}
