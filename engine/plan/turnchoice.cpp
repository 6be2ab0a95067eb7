#include "turnchoice.h"

#include "containment.h"
#include "entrytree.h"

#include <algorithm>
#include <functional>
#include <memory>

using entrytree::EntryTree;
using entrytree::TreeVerdict;

std::vector<std::int32_t> turnsFor(const tpoly &p, const TurnRules &rules)
{
    std::vector<std::int32_t> turns{turnAsWritten};
    if (rules.reverse && canReverse(p)) turns.push_back(turnReversed);
    if (rules.bestStart && canRotate(p) && p.psData)
        for (std::int32_t k = 1; k < p.anzp; ++k)
            turns.push_back(k);
    return turns;
}

namespace {

// Every way of cutting every entry, a row each: its entry and exit, its entry, its turn.
struct Choices {
    EntityTable rows;
    std::vector<std::int32_t> owner, turn;
    std::vector<std::int64_t> first; // entry -> its first row; first[n] is every row
};

Choices choicesOf(const EntityTable &table, const TurnRules &rules)
{
    Choices c;
    const auto n = static_cast<std::size_t>(table.anzpoly);
    c.first.reserve(n + 1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        c.first.push_back(static_cast<std::int64_t>(c.owner.size()));
        for (std::int32_t t : turnsFor(table.polys[i], rules)) {
            tpoly row = table.polys[i];
            turnEnds(row, t);
            c.rows.polys.emplaceBack() = row;
            c.owner.push_back(i);
            c.turn.push_back(t);
        }
    }
    c.first.push_back(static_cast<std::int64_t>(c.owner.size()));
    c.rows.anzpoly = static_cast<std::int32_t>(c.owner.size());
    return c;
}

// Contours wait for their inner entries: blocked counts them by entry.
std::vector<std::int32_t> blockedOf(const Containment &inside, std::size_t n)
{
    std::vector<std::int32_t> blocked(inside.innerCount.begin(), inside.innerCount.end());
    blocked.resize(n, 0);
    return blocked;
}

void place(const Choices &c, std::int32_t row, const Containment &inside,
           std::vector<std::int32_t> &blocked, TurnedOrder &order,
           const std::function<void(std::int32_t)> &freed)
{
    const std::int32_t e = c.owner[static_cast<std::size_t>(row)];
    order.seq.push_back(e);
    order.turns[static_cast<std::size_t>(e)] = c.turn[static_cast<std::size_t>(row)];
    if (inside.empty()) return;
    for (std::int32_t ct : inside.containersOf(static_cast<std::size_t>(e)))
        if (--blocked[static_cast<std::size_t>(ct)] == 0) freed(ct);
}

void scanTurned(const Choices &c, const StartPoint &start, double (&p)[3],
                const Containment &inside, TurnedOrder &order)
{
    const std::size_t n = c.first.size() - 1;
    std::vector<std::int32_t> blocked = blockedOf(inside, n);
    std::vector<char> placed(n, 0);
    for (std::size_t step = 0; step < n; ++step) {
        std::int32_t best = -1;
        double bestDistance = 0;
        for (std::size_t r = 0; r < c.owner.size(); ++r) {
            const auto e = static_cast<std::size_t>(c.owner[r]);
            if (placed[e] || blocked[e] > 0) continue;
            const tpoly &q = c.rows.polys[static_cast<std::int32_t>(r)];
            const double d = criterionDistance(SortCriterion::LastPart, start, p[0], p[1], p[2],
                                               q.reinx, q.reiny, q.reinz);
            if (best < 0 || d < bestDistance) {
                best = static_cast<std::int32_t>(r);
                bestDistance = d;
            }
        }
        if (best < 0) break; // a cycle of containment: the rest follow in order
        placed[static_cast<std::size_t>(c.owner[static_cast<std::size_t>(best)])] = 1;
        place(c, best, inside, blocked, order, [](std::int32_t) {});
        const tpoly &q = c.rows.polys[best];
        p[0] = q.rausx, p[1] = q.rausy, p[2] = q.rausz;
    }
}

template <int Dim>
TreeVerdict treeTurned(EntryTree<Dim, true> &tree, const Choices &c, const StartPoint &start,
                       double (&p)[3], const Containment &inside, TurnedOrder &order)
{
    if (tree.verdict() != TreeVerdict::Usable) return tree.verdict();
    const std::size_t n = c.first.size() - 1;
    std::vector<std::int32_t> blocked = blockedOf(inside, n);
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
        const std::int32_t row = tree.takeNearest(start, p);
        const std::int32_t e = c.owner[static_cast<std::size_t>(row)];
        rowsOf(e, [&](std::int32_t r) {
            if (r != row) tree.drop(r);
        });
        place(c, row, inside, blocked, order, wake);
    }
    return TreeVerdict::Usable;
}

} // namespace

void chainTurned(const EntityTable &table, const StartPoint &start, double (&p)[3],
                 const Containment &inside, const TurnRules &rules, bool plain,
                 TurnedOrder &order)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    order.seq.clear();
    order.seq.reserve(n);
    order.turns.assign(n, turnAsWritten);
    if (n == 0) return;
    const Choices c = choicesOf(table, rules);
    TreeVerdict verdict = TreeVerdict::NotFinite;
    if (!plain && entrytree::finitePoint(p[0], p[1], p[2])) {
        EntryTree<2, true> flat(c.rows, c.rows.polys[0].reinz);
        verdict = treeTurned<2>(flat, c, start, p, inside, order);
        if (verdict == TreeVerdict::NotFlat) {
            EntryTree<3, true> tree(c.rows, 0);
            verdict = treeTurned<3>(tree, c, start, p, inside, order);
        }
    }
    if (verdict == TreeVerdict::NotFinite) {
        order.seq.clear();
        scanTurned(c, start, p, inside, order);
    }
    // Containment has no cycles; should one appear, the entries left follow as written.
    if (order.seq.size() < n) {
        std::vector<char> placed(n, 0);
        for (std::int32_t i : order.seq)
            placed[static_cast<std::size_t>(i)] = 1;
        for (std::size_t i = 0; i < n; ++i)
            if (!placed[i]) {
                order.seq.push_back(static_cast<std::int32_t>(i));
                order.turns[i] = turnAsWritten;
            }
    }
}

std::vector<std::int32_t> nearestTurns(const EntityTable &table, SortCriterion criterion,
                                       const StartPoint &start, const TurnRules &rules)
{
    std::vector<std::int32_t> turns(static_cast<std::size_t>(table.anzpoly), turnAsWritten);
    const double at[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                          static_cast<double>(start.z)};
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        double best = 0;
        bool found = false;
        for (std::int32_t t : turnsFor(table.polys[i], rules)) {
            tpoly q = table.polys[i];
            turnEnds(q, t);
            const double d =
                criterionDistance(criterion, start, at[0], at[1], at[2], q.reinx, q.reiny, q.reinz);
            if (!found || d < best) {
                best = d;
                found = true;
                turns[static_cast<std::size_t>(i)] = t;
            }
        }
    }
    return turns;
}

EntityTable turnedTable(const EntityTable &table, const std::vector<std::int32_t> &turns)
{
    EntityTable turned;
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        tpoly &q = turned.polys.emplaceBack() = table.polys[i];
        turnEnds(q, turns[static_cast<std::size_t>(i)]);
    }
    turned.anzpoly = table.anzpoly;
    return turned;
}
