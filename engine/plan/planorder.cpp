#include "planorder.h"

#include "chainorder.h"
#include "containment.h"
#include "distanceorder.h"
#include "entitytable.h"
#include "entrytree.h"
#include "helperthread.h"
#include "localsearch.h"
#include "rankfeed.h"
#include "travel.h"
#include "joinpaths.h"
#include "turnchoice.h"
#include "turnsearch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <queue>
#include <unordered_map>

using entrytree::EntryTree;
using entrytree::TreeVerdict;

namespace {

// Entries per part of the constrained chain's set-up spread over the cores.
constexpr std::size_t chainPart = 1 << 16;
// Tables from which the search's candidates are found beside the chain.
constexpr std::int64_t besideChainFrom = 4096;

// A group's table indices; on large pages, as a whole table's million are written at once.
using Members = BulkVector<std::int32_t>;

// The groups of table indices, each in table order, in the order they are cut.
std::vector<Members> groupsOf(const EntityTable &table, const PlanOptions &plan)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    std::vector<Members> groups;
    if (!plan.grouped() || table.layerNames.empty()) {
        groups.emplace_back(n);
        std::iota(groups[0].begin(), groups[0].end(), 0);
        return groups;
    }
    // Named layers first, then the LAYER table's, then the rest as they first appear,
    // which is the order of their numbers.
    std::unordered_map<std::string, std::int32_t> rankOf;
    auto give = [&](const std::string &name) {
        rankOf.try_emplace(foldedLayerName(name), static_cast<std::int32_t>(rankOf.size()));
    };
    for (const std::string &name : plan.layers)
        give(name);
    for (const std::string &name : table.layerTable)
        give(name);
    for (const std::string &name : table.layerNames)
        give(name);
    std::vector<std::int32_t> rankOfLayer;
    for (const std::string &name : table.layerNames)
        rankOfLayer.push_back(rankOf[foldedLayerName(name)]);
    groups.resize(rankOf.size());
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t layer = table.polys[i].layer;
        const std::size_t g =
            layer >= 0 && static_cast<std::size_t>(layer) < rankOfLayer.size()
                ? static_cast<std::size_t>(rankOfLayer[static_cast<std::size_t>(layer)])
                : 0;
        groups[g].push_back(i);
    }
    std::erase_if(groups, [](const Members &g) { return g.empty(); });
    return groups;
}

// One group's entries as a table of their own, so that the orderings see only them.
EntityTable subTable(const EntityTable &table, const Members &members)
{
    EntityTable sub;
    for (std::int32_t i : members)
        sub.polys.emplaceBack() = table.polys[i];
    sub.anzpoly = static_cast<std::int32_t>(members.size());
    return sub;
}

// The position and start point from which a group's ordering measures: criterion 1
// from the last exit, the others from the start point itself.
struct From {
    double p[3];
    StartPoint start;
};

// The greedy rule among the entries all of whose inner entries are placed, by scans
// over the whole group: the reference, and the way for distances that are not finite.
void scanConstrained(const EntityTable &sub, SortCriterion criterion, From &from,
                     const Containment &inside, std::vector<std::int32_t> &seq)
{
    const auto m = static_cast<std::size_t>(sub.anzpoly);
    std::vector<std::int32_t> blocked(inside.innerCount.begin(), inside.innerCount.end());
    blocked.resize(m, 0);
    std::vector<char> placed(m, 0);
    for (std::size_t step = 0; step < m; ++step) {
        std::int32_t best = -1;
        double bestDistance = 0;
        for (std::size_t i = 0; i < m; ++i) {
            if (placed[i] || blocked[i] > 0) continue;
            const tpoly &p = sub.polys[static_cast<std::int32_t>(i)];
            const double d = criterionDistance(criterion, from.start, from.p[0], from.p[1],
                                               from.p[2], p.reinx, p.reiny, p.reinz);
            if (best < 0 || d < bestDistance) {
                best = static_cast<std::int32_t>(i);
                bestDistance = d;
            }
        }
        // Containment has no cycles; should one appear, the lowest entry left breaks it.
        if (best < 0)
            best = static_cast<std::int32_t>(std::find(placed.begin(), placed.end(), 0) -
                                             placed.begin());
        placed[static_cast<std::size_t>(best)] = 1;
        seq.push_back(best);
        if (!inside.empty())
            for (std::int32_t c : inside.containersOf(static_cast<std::size_t>(best)))
                --blocked[static_cast<std::size_t>(c)];
        const tpoly &chosen = sub.polys[best];
        from.p[0] = chosen.rausx, from.p[1] = chosen.rausy, from.p[2] = chosen.rausz;
    }
}

// Hands a group's ranks to the writer as the chain places them, when nothing after the
// chain can change them.
struct Stream {
    RankFeed *ranks = nullptr;
    const Members *members = nullptr;
    std::size_t given = 0;

    void catchUp(const std::vector<std::int32_t> &seq)
    {
        if (!ranks) return;
        // A whole table's positions are its indices: no lookup, and no miss on it.
        for (; given < seq.size(); ++given)
            ranks->push(members ? (*members)[static_cast<std::size_t>(seq[given])] : seq[given]);
    }
};

// Criterion 1 through a tree in which a contour sleeps until its inner entries are placed.
template <int Dim>
TreeVerdict chainConstrained(EntryTree<Dim, true> &tree, From &from, const Containment &inside,
                             std::vector<std::int32_t> &seq, Stream &stream)
{
    if (tree.verdict() != TreeVerdict::Usable) return tree.verdict();
    // The contours around each entry again, listed in the order of the entries' places in
    // the tree, each list ended by none, and where it starts carried by its entry: the
    // chain takes neighbours one after another, and finds their lists where it just
    // scanned and next to each other. The contours' counts by place too.
    using Around = Containment::Around;
    const BulkVector<std::int32_t> place = tree.places();
    const std::size_t n = place.size();
    // On large pages: they are written all over at once.
    BulkVector<std::int32_t> blocked(n);
    // The containment may have listed them by the tree's places already.
    const bool byPlace = inside.pairsByPlace > 0;
    BulkVector<std::int64_t> start(byPlace ? 0 : n + 1);
    forEachIndex(n, chainPart, [&](std::size_t i) {
        const auto at = static_cast<std::size_t>(place[i]);
        blocked[at] = inside.innerCount[i];
        if (byPlace) return;
        const std::size_t count = inside.containersOf(i).size();
        start[at + 1] = count > 0 ? static_cast<std::int64_t>(count) + 1 : 0;
    });
    BulkVector<Around> laidOut;
    if (!byPlace) {
        start[0] = 0;
        for (std::size_t at = 0; at < n; ++at)
            start[at + 1] += start[at];
        laidOut.resize(static_cast<std::size_t>(start[n]));
        forEachIndex(n, chainPart, [&](std::size_t i) {
            if (inside.containersOf(i).empty()) return;
            auto at = static_cast<std::size_t>(start[static_cast<std::size_t>(place[i])]);
            for (std::int32_t c : inside.containersOf(i))
                laidOut[at++] = {place[static_cast<std::size_t>(c)], c};
            laidOut[at] = {-1, -1};
        });
    }
    // Each entry carries where its list lies, or -1.
    tree.carry([&](std::int32_t i) {
        const auto at = static_cast<std::size_t>(place[static_cast<std::size_t>(i)]);
        const Around *list = byPlace                     ? inside.aroundOf[at]
                             : start[at + 1] > start[at] ? laidOut.data() + start[at]
                                                         : nullptr;
        return list ? static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(list))
                    : std::int64_t(-1);
    });
    auto listAt = [](std::int64_t carried) {
        return reinterpret_cast<const Around *>(static_cast<std::intptr_t>(carried));
    };
    tree.sleepWhere(
        [&](std::int32_t i) { return inside.innerCount[static_cast<std::size_t>(i)] > 0; });
    while (!tree.empty()) {
        seq.push_back(tree.takeNearest(from.start, from.p, [&](const auto &likely) {
            if (likely.carried >= 0) __builtin_prefetch(listAt(likely.carried));
        }));
        stream.catchUp(seq);
        const std::int64_t first = tree.lastCarried();
        if (first < 0) continue;
        // The contours' counts, asked for at once: their misses overlap.
        for (const Around *a = listAt(first); a->place >= 0; ++a)
            __builtin_prefetch(&blocked[static_cast<std::size_t>(a->place)], 1);
        for (const Around *a = listAt(first); a->place >= 0; ++a)
            if (--blocked[static_cast<std::size_t>(a->place)] == 0) tree.wake(a->position);
    }
    return TreeVerdict::Usable;
}

// Criteria 2 and 3: the nearest free entry by a fixed distance, from a heap.
bool byDistanceConstrained(const EntityTable &sub, SortCriterion criterion, const From &from,
                           const Containment &inside, std::vector<std::int32_t> &seq)
{
    const auto m = static_cast<std::size_t>(sub.anzpoly);
    std::vector<double> key(m);
    for (std::size_t i = 0; i < m; ++i) {
        const tpoly &p = sub.polys[static_cast<std::int32_t>(i)];
        key[i] = criterionDistance(criterion, from.start, from.p[0], from.p[1], from.p[2], p.reinx,
                                   p.reiny, p.reinz);
        if (std::isnan(key[i])) return false;
    }
    using Item = std::pair<double, std::int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> free;
    std::vector<std::int32_t> blocked(inside.innerCount.begin(), inside.innerCount.end());
    for (std::size_t i = 0; i < m; ++i)
        if (blocked[i] == 0) free.push({key[i], static_cast<std::int32_t>(i)});
    while (!free.empty()) {
        const std::int32_t taken = free.top().second;
        free.pop();
        seq.push_back(taken);
        for (std::int32_t c : inside.containersOf(static_cast<std::size_t>(taken)))
            if (--blocked[static_cast<std::size_t>(c)] == 0)
                free.push({key[static_cast<std::size_t>(c)], c});
    }
    return true;
}

// The flat tree of criterion 1's chain, built before the group's containment is known.
using FlatTree = EntryTree<2, true>;

void orderGroup(const EntityTable &sub, SortCriterion criterion, From &from,
                const Containment &inside, bool plain, std::vector<std::int32_t> &seq,
                Stream &stream, std::unique_ptr<FlatTree> built)
{
    const std::size_t m = static_cast<std::size_t>(sub.anzpoly);
    seq.reserve(m);
    if (plain) {
        scanConstrained(sub, criterion, from, inside, seq);
        return;
    }
    if (inside.empty()) {
        // Nothing inside anything: the plain ordering's ranks, from this group's position.
        RankFeed ranks;
        ranks.reset(m);
        const StartPoint at = criterion == SortCriterion::LastPart
                                  ? StartPoint{from.p[0], from.p[1], from.p[2]}
                                  : from.start;
        if (criterion == SortCriterion::LastPart)
            orderChain(sub, at, ranks);
        else
            orderByDistance(sub, criterion, at, ranks);
        RankFeed::Reader read(ranks);
        for (std::size_t k = 0; k < m; ++k)
            seq.push_back(read.entryAt(k));
    } else if (criterion == SortCriterion::LastPart) {
        TreeVerdict verdict = TreeVerdict::NotFinite;
        if (m > 0 && entrytree::finitePoint(from.p[0], from.p[1], from.p[2])) {
            if (!built) built = std::make_unique<FlatTree>(sub, sub.polys[0].reinz);
            verdict = chainConstrained<2>(*built, from, inside, seq, stream);
            built.reset();
            if (verdict == TreeVerdict::NotFlat) {
                EntryTree<3, true> tree(sub, 0);
                verdict = chainConstrained<3>(tree, from, inside, seq, stream);
            }
        }
        if (verdict == TreeVerdict::NotFinite) scanConstrained(sub, criterion, from, inside, seq);
    } else if (!byDistanceConstrained(sub, criterion, from, inside, seq)) {
        seq.clear();
        scanConstrained(sub, criterion, from, inside, seq);
    }
    // Containment has no cycles; should one appear, the entries left follow in order.
    if (seq.size() < m) {
        std::vector<char> placed(m, 0);
        for (std::int32_t i : seq)
            placed[static_cast<std::size_t>(i)] = 1;
        for (std::size_t i = 0; i < m; ++i)
            if (!placed[i]) seq.push_back(static_cast<std::int32_t>(i));
    }
}

// The search on turns over one group's improved chain: seq (positions in sub) and the
// turns by table index change together, and turned follows them.
void improveGroupTurns(const EntityTable &sub, const Members &members, bool reverse,
                       const double (&at)[3], std::vector<std::int32_t> &seq,
                       std::vector<std::int32_t> &turnOf, EntityTable &turned)
{
    TurnRoute route;
    for (std::int32_t k : seq) {
        const tpoly &p = sub.polys[k];
        route.entry.push_back({p.reinx, p.reiny, p.reinz});
        route.exit.push_back({p.rausx, p.rausy, p.rausz});
        route.reversible.push_back(reverse && canReverse(p) ? 1 : 0);
        route.id.push_back(k);
    }
    if (!improveTurns(route, at)) return;
    for (std::size_t j = 0; j < seq.size(); ++j) {
        const std::int32_t k = route.id[j];
        seq[j] = k;
        const tpoly &p = sub.polys[k];
        // Turned round where its entry is the exit it had.
        if (route.entry[j].x == p.reinx && route.entry[j].y == p.reiny &&
            route.entry[j].z == p.reinz)
            continue;
        const auto i = static_cast<std::size_t>(members[static_cast<std::size_t>(k)]);
        turnOf[i] = turnOf[i] == turnReversed ? turnAsWritten : turnReversed;
        turnEnds(turned.polys[static_cast<std::int32_t>(i)], turnReversed);
    }
}

// A group's positions given on as the table's indices.
struct GroupSink final : TurnSink {
    TurnSink *to;
    const Members &members;
    GroupSink(TurnSink *sink, const Members &m) : to(sink), members(m) {}
    void placed(std::int32_t position, std::int32_t turn) override
    {
        to->placed(members[static_cast<std::size_t>(position)], turn);
    }
};

// An order of table indices with the turn of each index.
struct TurnedPlan {
    std::vector<std::int32_t> order, turnOf;
};

// The plan when entries may be cut other than as written: each group's chain takes every
// way of cutting its entries, and the search then turns reversible ones round as well.
// shapes: the same entries with the outlines the containment tests against. With a sink,
// for a plan that neither searches nor compares, the order goes there as it is made.
// Tables the caller needs no more: spentShapes, shapes themselves, is emptied once the
// containment is known; ownTable, table itself, is taken over and turned for the search.
TurnedPlan planTurnedOrder(const EntityTable &table, const EntityTable &shapes,
                           SortCriterion criterion, const StartPoint &start,
                           const PlanOptions &options, const TurnRules &rules, bool plain,
                           TurnSink *sink = nullptr, EntityTable *spentShapes = nullptr,
                           EntityTable *ownTable = nullptr)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    std::vector<std::int32_t> turnOf(n, turnAsWritten);
    struct Group {
        Members members;
        Containment inside;
        std::vector<std::int32_t> seq; // positions in members
    };
    std::vector<Group> groups;
    for (Members &members : groupsOf(table, options)) {
        Group &g = groups.emplace_back();
        g.members = std::move(members);
        if (options.innerFirst) g.inside = findContainment(shapes, g.members);
    }
    if (spentShapes) *spentShapes = EntityTable{};
    From from{
        {static_cast<double>(start.x), static_cast<double>(start.y), static_cast<double>(start.z)},
        start};
    // One group of the whole table in order needs no copy of it.
    const bool whole = groups.size() == 1 &&
                       groups[0].members.size() == static_cast<std::size_t>(table.anzpoly);
    EntityTable groupTable;
    for (Group &g : groups) {
        if (!whole) groupTable = subTable(table, g.members);
        const EntityTable &sub = whole ? table : groupTable;
        std::vector<std::int32_t> turns;
        GroupSink groupSink(sink, g.members);
        if (criterion == SortCriterion::LastPart) {
            TurnedOrder o;
            o.sink = sink && whole ? sink : sink ? &groupSink : nullptr;
            chainTurned(sub, start, from.p, g.inside, rules, plain, o);
            g.seq = std::move(o.seq);
            turns = std::move(o.turns);
        } else {
            turns = nearestTurns(sub, criterion, start, rules);
            Stream none;
            orderGroup(turnedTable(sub, turns), criterion, from, g.inside, plain, g.seq, none,
                       nullptr);
            if (sink)
                for (std::int32_t k : g.seq)
                    groupSink.placed(k, turns[static_cast<std::size_t>(k)]);
        }
        for (std::size_t k = 0; k < g.members.size(); ++k)
            turnOf[static_cast<std::size_t>(g.members[k])] = turns[k];
    }
    auto orderOf = [&] {
        std::vector<std::int32_t> order;
        order.reserve(n);
        for (const Group &g : groups)
            for (std::int32_t k : g.seq)
                order.push_back(g.members[static_cast<std::size_t>(k)]);
        return order;
    };
    std::vector<std::int32_t> order = orderOf();

    if (options.improve && !plain && criterion == SortCriterion::LastPart) {
        // The greedy chain's table, turned, and its travel, before the search turns it on.
        EntityTable improvedTable;
        if (ownTable) {
            improvedTable = std::move(*ownTable);
            turnInPlace(improvedTable, turnOf);
        } else {
            improvedTable = turnedTable(table, turnOf);
        }
        const long double greedyTravel = travelOf(improvedTable, order, start);
        std::vector<std::int32_t> improvedTurns = turnOf;
        double at[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                        static_cast<double>(start.z)};
        for (Group &g : groups) {
            // A whole table's group is searched in the turned table itself.
            EntityTable groupCopy;
            if (!whole) groupCopy = subTable(improvedTable, g.members);
            EntityTable &sub = whole ? improvedTable : groupCopy;
            // The reversals by places turn the entries the search on turns may turn.
            std::vector<char> reversible(g.members.size(), 0);
            for (std::size_t k = 0; k < reversible.size(); ++k)
                reversible[k] = rules.reverse && canReverse(sub.polys[static_cast<std::int32_t>(k)]);
            ChainTurns chainTurns{reversible, {}};
            improveChain(sub, g.seq, at, &g.inside, nullptr, {}, &chainTurns);
            for (std::size_t k = 0; k < chainTurns.turned.size(); ++k) {
                if (!chainTurns.turned[k]) continue;
                const auto i = static_cast<std::size_t>(g.members[k]);
                improvedTurns[i] = improvedTurns[i] == turnReversed ? turnAsWritten : turnReversed;
                turnEnds(improvedTable.polys[static_cast<std::int32_t>(i)], turnReversed);
                if (!whole) turnEnds(sub.polys[static_cast<std::int32_t>(k)], turnReversed);
            }
            improveGroupTurns(sub, g.members, rules.reverse, at, g.seq, improvedTurns,
                              improvedTable);
            if (!g.seq.empty()) {
                const tpoly &last =
                    improvedTable.polys[g.members[static_cast<std::size_t>(g.seq.back())]];
                at[0] = last.rausx, at[1] = last.rausy, at[2] = last.rausz;
            }
        }
        std::vector<std::int32_t> improved = orderOf();
        if (travelOf(improvedTable, improved, start) < greedyTravel) {
            order.swap(improved);
            turnOf.swap(improvedTurns);
        }
    }
    return {std::move(order), std::move(turnOf)};
}

// The joined table's entries given on as the drawing's: a path as its pieces.
struct PieceSink final : TurnSink {
    const EntityTable &table;
    const JoinedTable &j;
    TurnSink *to;
    std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
    PieceSink(const EntityTable &t, const JoinedTable &joined, TurnSink *sink)
        : table(t), j(joined), to(sink)
    {
    }
    void placed(std::int32_t k, std::int32_t turn) override
    {
        const std::int32_t path = j.pathOf[static_cast<std::size_t>(k)];
        if (path < 0) {
            to->placed(j.source[static_cast<std::size_t>(k)], turn);
            return;
        }
        cutPieces(table, j.paths[static_cast<std::size_t>(path)], turn, pieces);
        for (const auto &[entry, pieceTurn] : pieces)
            to->placed(entry, pieceTurn);
    }
};

// The turned plan of a drawing whose pieces are joined into paths: each path is ordered as
// one entry, then cut piece by piece along it. With a sink, the plan goes there instead.
TurnedPlan planJoined(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                      const PlanOptions &options, bool plain, TurnSink *sink)
{
    // One chain over every entry, each read where it is: the joined drawing needs no table.
    const bool lean = sink && options.reverse && !options.innerFirst && !options.grouped() &&
                      criterion == SortCriterion::LastPart;
    JoinedTable j =
        joinPieces(table, options.joinTolerance, options.reverse, options.innerFirst, !lean);
    // Open paths of LINEs and polylines may run either way; loose entries only under
    // --reverse, which joinPieces has marked.
    const TurnRules rules{true, options.bestStart};
    PieceSink pieceSink(table, j, sink);
    if (lean) {
        double at[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                        static_cast<double>(start.z)};
        TurnedOrder o;
        o.sink = &pieceSink;
        chainTurned(JoinedEntries(table, j), start, at, Containment{}, rules, plain, o);
        return {};
    }
    const TurnedPlan joined =
        planTurnedOrder(j.table, options.innerFirst ? j.shapes : j.table, criterion, start,
                        options, rules, plain, sink ? &pieceSink : nullptr,
                        options.innerFirst ? &j.shapes : nullptr, &j.table);
    if (sink) return {};
    TurnedPlan p;
    p.turnOf.assign(static_cast<std::size_t>(table.anzpoly), turnAsWritten);
    p.order.reserve(static_cast<std::size_t>(table.anzpoly));
    for (const std::int32_t k : joined.order) {
        const std::int32_t path = j.pathOf[static_cast<std::size_t>(k)];
        const std::int32_t turn = joined.turnOf[static_cast<std::size_t>(k)];
        if (path >= 0) {
            expandPath(table, j.paths[static_cast<std::size_t>(path)], turn, p.order, p.turnOf);
        } else {
            const std::int32_t i = j.source[static_cast<std::size_t>(k)];
            p.order.push_back(i);
            p.turnOf[static_cast<std::size_t>(i)] = turn;
        }
    }
    return p;
}

// Each entry's turn to the ranks, then its rank.
struct RankSink final : TurnSink {
    RankFeed &ranks;
    explicit RankSink(RankFeed &feed) : ranks(feed) {}
    void placed(std::int32_t entry, std::int32_t turn) override
    {
        if (turn != turnAsWritten) ranks.setTurn(entry, turn);
        ranks.push(entry);
    }
};

// The turned plan, the file's own order where it travels less, every entry's turn going to
// ranks before its rank.
void planTurned(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                const PlanOptions &options, bool plain, RankFeed &ranks)
{
    if (!ranks.turning()) ranks.enableTurns();
    // Only the search and the file's own order can change the chain: else the writer has
    // each rank as the chain places it.
    RankSink rankSink(ranks);
    const bool streamed = !options.improve && !options.neverWorse;
    TurnSink *sink = streamed ? &rankSink : nullptr;
    TurnedPlan p = options.join ? planJoined(table, criterion, start, options, plain, sink)
                                : planTurnedOrder(table, table, criterion, start, options,
                                                  TurnRules{options.reverse, options.bestStart},
                                                  plain, sink);
    if (streamed) {
        ranks.flush();
        return;
    }
    if (options.neverWorse) {
        std::vector<std::int32_t> own(static_cast<std::size_t>(table.anzpoly));
        std::iota(own.begin(), own.end(), 0);
        // Measured as the machine travels: through every cut curve, fixed ones included.
        EntityTable turned = turnedTable(table, p.turnOf);
        turned.job = table.job;
        if (machineTravelOf(table, own, start, false) < machineTravelOf(turned, p.order, start)) {
            p.order.swap(own);
            std::fill(p.turnOf.begin(), p.turnOf.end(), turnAsWritten);
        }
    }
    for (std::int32_t i : p.order) {
        if (p.turnOf[static_cast<std::size_t>(i)] != turnAsWritten)
            ranks.setTurn(i, p.turnOf[static_cast<std::size_t>(i)]);
        ranks.push(i);
    }
    ranks.flush();
}

// One group of the plan: its members, the containment among them and, once ordered, its
// sequence.
struct Group {
    Members members;
    bool whole = false; // every entry in table order: the table itself, no copy
    Containment inside;
    std::vector<std::int32_t> seq; // positions in members
};

std::vector<Group> planGroups(const EntityTable &table, const PlanOptions &options)
{
    std::vector<Group> groups;
    for (Members &members : groupsOf(table, options)) {
        Group &g = groups.emplace_back();
        g.members = std::move(members);
        g.whole = g.members.size() == static_cast<std::size_t>(table.anzpoly) &&
                  (g.members.empty() || g.members.back() == table.anzpoly - 1);
    }
    return groups;
}

// The groups' containment under --inner-first. For one chain over the whole table, the
// chain's tree is built beside it, as the containment does not need it: returned then.
std::unique_ptr<FlatTree> findGroupContainment(const EntityTable &table, const StartPoint &start,
                                               const PlanOptions &options, bool wholeChain,
                                               std::vector<Group> &groups)
{
    std::unique_ptr<FlatTree> built;
    if (!options.innerFirst) return built;
    if (!wholeChain || table.anzpoly == 0) {
        for (Group &g : groups)
            g.inside = findContainment(table, g.members);
        return built;
    }
    HelperThread building;
    auto build = [&] { built = std::make_unique<FlatTree>(table, table.polys[0].reinz); };
    if (!building.start(build)) build();
    // The tree's order keeps neighbours together: the search needs no order of its own.
    // Unless the local search needs the lists by entry, they are made by the tree's
    // places at once, as the chain reads them.
    const bool chainable =
        entrytree::finitePoint(static_cast<double>(start.x), static_cast<double>(start.y),
                               static_cast<double>(start.z));
    auto treeOrder = [&] {
        building.join();
        return chainable && built->verdict() == TreeVerdict::Usable ? built->order()
                                                                   : BulkVector<std::int32_t>{};
    };
    groups[0].inside = findContainment(table, groups[0].members, treeOrder,
                                       options.improve ? ContainmentLists::ByPosition
                                                       : ContainmentLists::ByPlace);
    building.join();
    return built;
}

// The groups one after another, and what is asked of them: a group's own table only
// while it is ordered (many small groups would each keep one), the whole order, and
// where a group ends.
struct GroupWalk {
    const EntityTable &table;
    std::vector<Group> &groups;
    EntityTable groupTable;

    const EntityTable &subOf(const Group &g)
    {
        if (g.whole) return table;
        groupTable = subTable(table, g.members);
        return groupTable;
    }
    std::vector<std::int32_t> order() const
    {
        std::vector<std::int32_t> order;
        order.reserve(static_cast<std::size_t>(table.anzpoly));
        for (const Group &g : groups)
            for (std::int32_t k : g.seq)
                order.push_back(g.members[static_cast<std::size_t>(k)]);
        return order;
    }
    void endOf(const Group &g, double (&p)[3]) const
    {
        if (g.seq.empty()) return;
        const tpoly &last = table.polys[g.members[static_cast<std::size_t>(g.seq.back())]];
        p[0] = last.rausx, p[1] = last.rausy, p[2] = last.rausz;
    }
};

// Each group's chain improved from where the improved group before it ends; as that end
// moves, the whole is kept only where it is shorter than the greedy one.
void improveGroups(GroupWalk &walk, const StartPoint &start, TableNeighbours &candidates,
                   std::vector<std::int32_t> &order)
{
    double at[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                    static_cast<double>(start.z)};
    for (Group &g : walk.groups) {
        improveChain(walk.subOf(g), g.seq, at, &g.inside, &candidates);
        walk.endOf(g, at);
    }
    std::vector<std::int32_t> improved = walk.order();
    // A single group's search has kept the shorter of the two already, by these sums.
    if (walk.groups.size() == 1 ||
        travelOf(walk.table, improved, start) < travelOf(walk.table, order, start))
        order.swap(improved);
}

void plan(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
          const PlanOptions &options, bool plain, RankFeed &ranks)
{
    if (options.turning()) {
        planTurned(table, criterion, start, options, plain, ranks);
        return;
    }
    std::vector<Group> groups = planGroups(table, options);
    // One chain of criterion 1 over the whole table: what it needs apart from the chain
    // is made beside it.
    const bool wholeChain =
        !plain && criterion == SortCriterion::LastPart && groups.size() == 1 && groups[0].whole;
    // The search's candidates need no chain: they are found on a helper while the greedy
    // chain leaves the other cores idle.
    TableNeighbours candidates;
    HelperThread finding;
    if (options.improve && wholeChain && table.anzpoly >= besideChainFrom) {
        const double at[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                              static_cast<double>(start.z)};
        auto find = [&, at] { candidates = findTableNeighbours(table, at); };
        if (!finding.start(find)) find();
    }
    std::unique_ptr<FlatTree> built = findGroupContainment(table, start, options, wholeChain, groups);
    GroupWalk walk{table, groups, {}};

    // The greedy chain, its position carried from each group into the next.
    From from{
        {static_cast<double>(start.x), static_cast<double>(start.y), static_cast<double>(start.z)},
        start};
    // Only the search and the file's own order can still change the chain.
    const bool streamed = !options.improve && !options.neverWorse;
    for (Group &g : groups) {
        Stream stream;
        if (streamed) stream = {&ranks, g.whole ? nullptr : &g.members};
        orderGroup(walk.subOf(g), criterion, from, g.inside, plain, g.seq, stream, std::move(built));
        stream.catchUp(g.seq);
        walk.endOf(g, from.p);
    }
    if (streamed) {
        ranks.flush();
        return;
    }
    std::vector<std::int32_t> order = walk.order();
    if (options.improve && !plain && criterion == SortCriterion::LastPart) {
        finding.join();
        improveGroups(walk, start, candidates, order);
    }
    if (options.neverWorse) {
        std::vector<std::int32_t> own(order.size());
        std::iota(own.begin(), own.end(), 0);
        // Measured as the machine travels: through every cut curve, fixed ones included.
        if (machineTravelOf(table, own, start, false) < machineTravelOf(table, order, start))
            order.swap(own);
    }
    for (std::int32_t i : order)
        ranks.push(i);
    ranks.flush();
}

} // namespace

void orderPlanned(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                  const PlanOptions &options, RankFeed &ranks)
{
    plan(table, criterion, start, options, false, ranks);
}

void orderPlannedPlain(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                       const PlanOptions &options, RankFeed &ranks)
{
    plan(table, criterion, start, options, true, ranks);
}
