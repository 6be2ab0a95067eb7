#include "blockorder.h"

#include "cutcurvescan.h"
#include "entitytable.h"
#include "ordering.h"
#include "helperthread.h"
#include "rankfeed.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Some of a table's entries as a table of their own, their layers' names with them.
EntityTable subTable(const EntityTable &table, const std::vector<std::int32_t> &members)
{
    EntityTable sub;
    for (std::int32_t i : members)
        sub.polys.emplaceBack() = table.polys[i];
    sub.anzpoly = static_cast<std::int32_t>(members.size());
    sub.layerNames = table.layerNames;
    sub.layerTable = table.layerTable;
    return sub;
}

// Orders `members` as a table of their own; their slots, in file order, receive them.
// Each member's turn goes to the run's feed and into turns, by the member's own entry.
void orderMembers(EntityTable &sub, const std::vector<std::int32_t> &members,
                  SortCriterion criterion, const StartPoint &start, const PlanOptions &plan,
                  std::vector<std::int32_t> &byRank, RankFeed &runRanks,
                  std::vector<std::int32_t> &turns)
{
    RankFeed ranks;
    ranks.reset(members.size());
    orderEntities(sub, criterion, start, plan, ranks);
    ranks.copyToTable(sub);
    for (std::size_t j = 0; j < members.size(); ++j) {
        const std::int32_t nr = sub.polys[static_cast<std::int32_t>(j)].nr;
        if (nr >= 0 && static_cast<std::size_t>(nr) < members.size())
            byRank[static_cast<std::size_t>(members[static_cast<std::size_t>(nr)])] = members[j];
        if (!sub.turns.empty() && runRanks.turning()) {
            runRanks.setTurn(members[j], sub.turns[j]);
            turns[static_cast<std::size_t>(members[j])] = sub.turns[j];
        }
    }
}

double boxArea(const Tmypoi *pts, std::int32_t n)
{
    double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (std::int32_t k = 1; k < n; ++k) {
        x0 = std::min(x0, pts[k].x), x1 = std::max(x1, pts[k].x);
        y0 = std::min(y0, pts[k].y), y1 = std::max(y1, pts[k].y);
    }
    return (x1 - x0) * (y1 - y0);
}

// A part's entry and exit, whether its shown curve is closed, and that curve's points into
// the table's point arena.
void setPart(EntityTable &table, std::int32_t entry, const Tmypoi &in, const Tmypoi &out,
             bool closed, const Tmypoi *shown, std::int32_t count)
{
    tpoly &p = table.polys[entry];
    p.reinx = in.x, p.reiny = in.y, p.reinz = in.z;
    p.rausx = out.x, p.rausy = out.y, p.rausz = out.z;
    p.isclosed = closed;
    p.anzp = count;
    if (count == 0) return;
    table.points.open();
    table.points.push(shown, static_cast<std::size_t>(count));
    p.psData = table.points.close();
}

// A part's entry and exit from its path; its outline the outermost closed curve of it, else
// its first curve.
void placePart(EntityTable &table, const PartPath &path)
{
    const CutJob &job = table.job;
    if (path.count == 0) return;
    const FixedCut &first = job.partCuts[static_cast<std::size_t>(path.first)];
    const FixedCut &last = job.partCuts[static_cast<std::size_t>(path.first + path.count - 1)];
    const FixedCut *outline = nullptr;
    double outlineArea = -1;
    for (std::int32_t c = 0; c < path.count; ++c) {
        const FixedCut &cut = job.partCuts[static_cast<std::size_t>(path.first + c)];
        const CutEnds &e = cut.ends;
        const bool closed =
            e.entry.x == e.exit.x && e.entry.y == e.exit.y && e.entry.z == e.exit.z;
        if (!closed || cut.pointCount < 3) continue;
        const double area = boxArea(job.points.data() + cut.firstPoint, cut.pointCount);
        if (area > outlineArea) outline = &cut, outlineArea = area;
    }
    const FixedCut *shown = outline ? outline : &first;
    setPart(table, path.entry, first.ends.entry, last.ends.exit, outline != nullptr,
            job.points.data() + shown->firstPoint, shown->pointCount);
}

// The parts placed: through their whole paths where something measures them, else only
// their entries, exits and outlines.
void placeParts(EntityTable &table, CutCurveScan &scan, const std::vector<std::int32_t> &byRank,
                const std::vector<std::int32_t> &turns, bool paths)
{
    if (!paths && scan.placePartEnds(table, byRank, turns)) {
        table.job.clear();
        return;
    }
    scan.finishBlocks(table.job, table, byRank, turns, paths);
    for (const PartPath &path : table.job.parts)
        placePart(table, path);
}

// The local place among `members` (rising) of a count of slots before something.
std::int32_t localBefore(const std::vector<std::int32_t> &members, std::int32_t before)
{
    return static_cast<std::int32_t>(std::lower_bound(members.begin(), members.end(), before) -
                                     members.begin());
}

// The job as ENTITIES' own table sees it: places and entries counted among its members.
CutJob localJob(const CutJob &job, const std::vector<std::int32_t> &members)
{
    CutJob local;
    local.gathered = job.gathered;
    local.blocks = job.blocks;
    for (const auto *list : {&job.fixed, &job.fixedAfter}) {
        std::vector<FixedCut> &to = list == &job.fixed ? local.fixed : local.fixedAfter;
        for (FixedCut c : *list) {
            c.before = localBefore(members, c.before);
            c.pointCount = 0;
            to.push_back(c);
        }
    }
    for (const auto *list : {&job.parts, &job.partsInput}) {
        std::vector<PartPath> &to = list == &job.parts ? local.parts : local.partsInput;
        for (PartPath path : *list) {
            path.entry = localBefore(members, path.entry);
            to.push_back(path);
        }
    }
    return local;
}

// Orders the sheet, its members' ranks handed on to the run's feed slot by slot as they come,
// on a thread beside the ordering, so that the output is written meanwhile; the blocks' own
// slots take byRank's entries. Only where nothing is turned: a turn must be known before its
// rank, and the plan enables turns as it goes.
void orderSheet(const EntityTable &sheet, const std::vector<std::int32_t> &members,
                const std::vector<char> &inBody, const std::vector<std::int32_t> &byRank,
                SortCriterion criterion, const StartPoint &start, const PlanOptions &plan,
                RankFeed &runRanks)
{
    RankFeed ranks;
    ranks.reset(members.size());
    auto handOn = [&] {
        RankFeed::Reader reader(ranks);
        std::size_t next = 0; // the sheet's next slot, among its members
        for (std::size_t slot = 0; slot < byRank.size(); ++slot) {
            if (inBody[slot]) {
                runRanks.push(byRank[slot]);
                continue;
            }
            // A rank no entry got leaves the slot its own entry, as the table's ranks would.
            const std::int32_t local = reader.entryAt(next++);
            runRanks.push(local < 0 ? static_cast<std::int32_t>(slot)
                                    : members[static_cast<std::size_t>(local)]);
        }
        runRanks.flush();
    };
    HelperThread handing;
    const bool beside = handing.start(handOn);
    RankFeed::AbortUnlessDone abort(ranks);
    orderEntities(sheet, criterion, start, plan, ranks);
    while (ranks.given() < members.size())
        ranks.push(-1);
    ranks.flush();
    abort.done();
    if (beside)
        handing.join();
    else
        handOn();
}

} // namespace

void orderWithBlocks(EntityTable &table, SortCriterion criterion, const StartPoint &start,
                     const PlanOptions &plan, CutCurveScan &scan, bool measured, RankFeed &ranks)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    std::vector<std::int32_t> byRank(n);
    for (std::size_t k = 0; k < n; ++k)
        byRank[k] = static_cast<std::int32_t>(k);

    // Each block once, from its base point: its order never depends on where it is placed.
    std::vector<char> inBody(n, 0);
    // How the blocks' own entities are cut, where the plan turns them.
    std::vector<std::int32_t> turns(n, turnAsWritten);
    for (const CutCurveScan::BodySlots &body : scan.bodies()) {
        for (std::int32_t s : body.slots)
            inBody[static_cast<std::size_t>(s)] = 1;
        EntityTable sub = subTable(table, body.slots);
        orderMembers(sub, body.slots, criterion,
                     StartPoint{body.base.x, body.base.y, body.base.z}, plan, byRank, ranks, turns);
    }

    // The parts through their blocks' new order, and the fixed cuts both ways.
    placeParts(table, scan, byRank, turns, measured || plan.neverWorse);
    std::vector<std::int32_t> members;
    for (std::size_t i = 0; i < n; ++i) {
        tpoly &p = table.polys[static_cast<std::int32_t>(i)];
        if (inBody[i]) {
            table.job.bodyEntries.push_back(static_cast<std::int32_t>(i));
            p.blockBody = true;
            p.psData = nullptr;
            p.anzp = 0;
        } else {
            members.push_back(static_cast<std::int32_t>(i));
        }
    }

    EntityTable sheet = subTable(table, members);
    sheet.job = localJob(table.job, members);
    // The parts' paths lent to the sheet's table while it is ordered: they are long.
    std::swap(sheet.job.partCuts, table.job.partCuts);
    std::swap(sheet.job.partCutsInput, table.job.partCutsInput);
    if (plan.turning()) {
        orderMembers(sheet, members, criterion, start, plan, byRank, ranks, turns);
        for (std::int32_t entry : byRank)
            ranks.push(entry);
        ranks.flush();
    } else {
        orderSheet(sheet, members, inBody, byRank, criterion, start, plan, ranks);
    }
    std::swap(sheet.job.partCuts, table.job.partCuts);
    std::swap(sheet.job.partCutsInput, table.job.partCutsInput);
}
