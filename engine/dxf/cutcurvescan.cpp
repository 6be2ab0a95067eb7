/*
 * Records the cut curves, blocks and INSERTs of a drawing as its pairs stream past, then expands
 * the INSERTs into placed curves. handle and readBodySlot do the recording, and adopt joins on the
 * scans that follow this one. An INSERT knows its block only by name until resolveBlocks runs.
 * After that finish gathers the fixed cuts, or markCutBlocks and numberParts first turn single
 * INSERTs of cutting blocks into parts with slots of their own, which finishBlocks or
 * placePartEnds then fill. Records refer to each other by index, so whatever joins or renumbers
 * them must shift those indices too.
 */
#include "cutcurvescan.h"

#include "capture.h"
#include "dxfnumber.h"
#include "helperthread.h"
#include "pairstream.h"

namespace {

// Nested INSERTs deeper than this are left out, as a drawing of such depth is broken.
constexpr int mostDepth = 64;

void setIfReads(double &target, std::string_view value)
{
    if (auto v = parseDxfDecimal(value)) target = *v;
}

// Reads the pairs of an entity after its start pair, each with its group code; the pair
// that ends it is left pending.
template <class F> void forEachGroup(PairStream &stream, F &&onGroup)
{
    // The loop also ends when readInside returns false, and then no pair is left pending.
    while (stream.readInside()) {
        const Pair &pair = stream.current();
        if (pair.codeKey == "0") {
            stream.setPending();
            return;
        }
        onGroup(parseGroupCode(pair.codeKey), pair.valueKey);
    }
}

SplineData readSpline(PairStream &stream)
{
    SplineData s;
    forEachGroup(stream, [&](int code, std::string_view v) { takeSplineGroup(s, code, v); });
    return s;
}

EllipseData readEllipse(PairStream &stream)
{
    EllipseData e;
    forEachGroup(stream, [&](int code, std::string_view v) { takeEllipseGroup(e, code, v); });
    return e;
}

// A closed outline ends where it began.
void closeOutline(std::vector<Tmypoi> &outline)
{
    if (outline.size() < 2) return;
    const Tmypoi &a = outline.front(), &b = outline.back();
    // Compared exactly, so an outline that already returns to its first point does not get it
    // twice, while one that misses it by a rounding step is closed.
    if (a.x != b.x || a.y != b.y || a.z != b.z) outline.push_back(a);
}

} // namespace

CutCurveScan::CutCurveScan(bool outlines) : outlines_(outlines)
{
    // The scratch table serves only to decode the captured kinds: readEntity copies ends and
    // points out of its newest entry, so points are kept just when outlines are wanted.
    scratch_.keepLines = false;
    scratch_.keepPoints = outlines;
    scratch_.keepLinePoints = outlines;
    scratch_.closedLwPolylines = true;
    scratch_.noteClosedCuts = true;
}

// Has to see the pairs in file order, since section, header and open block carry over from one
// call to the next. slotsBefore is the count of slots ahead of this pair and becomes the place of
// its cut among them.
void CutCurveScan::handle(PairStream &stream, bool inEntities, std::int32_t slotsBefore)
{
    const Pair &pair = stream.current();
    const std::string_view code = pair.codeKey, value = pair.valueKey;
    // A section's name counts only in the pair right after SECTION; a group 2 elsewhere, such as
    // an INSERT's block name, must not switch inBlocks_.
    if (afterSection_ && code == "2") inBlocks_ = value == "BLOCKS";
    afterSection_ = code == "0" && value == "SECTION";
    // The header's pairs pass through the pass's own loop: its tracker reads them too.
    if (code != "0") {
        if (inHeader_) takeHeaderGroup(parseGroupCode(code), value);
        return;
    }
    // The next group 0 closes a header. This comes before the tests below, so that the first
    // entity of a block already finds openBlock_ set.
    if (inHeader_) endHeader();
    if (value == "ENDSEC") inBlocks_ = false, openBlock_ = -1;
    if (inBlocks_) {
        if (value == "BLOCK")
            inHeader_ = true, header_ = Header{}, openBlock_ = -1;
        else if (value == "ENDBLK")
            openBlock_ = -1;
        else if (openBlock_ >= 0)
            readEntity(stream, blocks_[static_cast<std::size_t>(openBlock_)].items);
    } else if (inEntities) {
        // Taken before readEntity, which moves the stream on and with it the current pair.
        const std::uint64_t at = pair.offset;
        found_.clear();
        readEntity(stream, found_);
        for (const Item &item : found_) {
            Record r;
            r.before = slotsBefore;
            // Counted before this entity's own INSERT is added, so that entry number insertsBefore
            // is that INSERT itself; numberParts relies on it.
            r.insertsBefore = static_cast<std::int32_t>(entityInserts_.size());
            r.insert = item.insert;
            if (item.insert >= 0) {
                entityInserts_.emplace_back(at, item.insert);
            } else {
                r.curve = static_cast<std::int32_t>(entityCurves_.size());
                entityCurves_.push_back(item.curve);
            }
            entities_.push_back(r);
        }
    }
}

// The first group 2 names the block and a group 3 only stands in for it. The folded name serves
// the lookup, while original keeps the spelling as written for the name markCutBlocks returns.
void CutCurveScan::takeHeaderGroup(int code, std::string_view v)
{
    Header &h = header_;
    if (code == 70) {
        if (auto f = parseDxfInteger(v)) h.flags = *f;
    } else if (code == 2 && h.name.empty()) {
        h.name = foldedLayerName(v), h.original = v;
    } else if (code == 3 && h.alt.empty()) {
        h.alt = foldedLayerName(v);
        if (h.original.empty()) h.original = v;
    } else if (code == 10) {
        setIfReads(h.base.x, v);
    } else if (code == 20) {
        setIfReads(h.base.y, v);
    } else if (code == 30) {
        setIfReads(h.base.z, v);
    }
}

void CutCurveScan::endHeader()
{
    Header &h = header_;
    inHeader_ = false;
    if (h.name.empty()) h.name = h.alt;
    Block block;
    block.name = h.original;
    block.base = h.base;
    block.xref = (h.flags & 4) != 0;
    // A second block of a name already met is read and left unused.
    blockByName_.try_emplace(h.name, static_cast<std::int32_t>(blocks_.size()));
    blocks_.push_back(std::move(block));
    // Kept as an index, because blocks_ may move its elements when it grows.
    openBlock_ = static_cast<std::int32_t>(blocks_.size() - 1);
}

void CutCurveScan::addItem(std::vector<Item> &items, const CutEnds &ends,
                           const std::vector<Tmypoi> &outline, bool curveKind)
{
    // No item is made for such a curve, and readBodySlot takes the empty list as a sign that the
    // slot does not cut.
    if (!finiteEnds(ends)) return;
    Item item;
    item.curveKind = curveKind;
    item.curve.ends = ends;
    // An outline that would pass the cap is dropped whole, but the item and its ends stay, so the
    // cap costs only the drawing of the curve and not its cut.
    if (outlines_ && !outline.empty() && itemPoints_.size() + outline.size() <= mostPoints) {
        item.curve.first = static_cast<std::int64_t>(itemPoints_.size());
        item.curve.count = static_cast<std::int32_t>(outline.size());
        itemPoints_.insert(itemPoints_.end(), outline.begin(), outline.end());
    }
    items.push_back(item);
}

void CutCurveScan::readEntity(PairStream &stream, std::vector<Item> &items)
{
    const std::string_view kindName = stream.current().valueKey;
    outline_.clear();
    if (auto kind = kindNamed(kindName)) {
        // An entry is needed only until its ends and points are copied, so emptying the table now
        // and then bounds its size. The reset must come before the capture, as the new entry is
        // read right after it.
        if (scratch_.anzpoly >= 4096) scratch_.reset();
        CaptureEntity(scratch_, *kind, stream);
        const std::int32_t at = scratch_.anzpoly - 1;
        const tpoly &p = scratch_.polys[at];
        if (outlines_) {
            const PointList pts = scratch_.ps(at);
            outline_.assign(pts.begin(), pts.end());
            if (p.isclosed && p.kind != EntityKind::Circle) closeOutline(outline_);
        }
        // The false marks a kind that makes its block cut in any case; blockCuts counts a SPLINE
        // or ELLIPSE only when asked to include curves.
        addItem(items, {{p.reinx, p.reiny, p.reinz}, cutExit(p)}, outline_, false);
    } else if (kindName == "SPLINE") {
        const SplineData s = readSpline(stream);
        auto ends = splineEnds(s);
        if (!ends) return;
        const bool closed = splineClosed(s, *ends);
        // The flag can mark a spline closed whose computed ends differ. Copying the entry makes
        // them equal, also after the same placement is applied to both, as placeCopy tests with
        // ==.
        if (closed) ends->exit = ends->entry;
        if (outlines_) {
            flattenSpline(s, outline_);
            if (closed) closeOutline(outline_);
        }
        addItem(items, *ends, outline_, true);
    } else if (kindName == "ELLIPSE") {
        const EllipseData e = readEllipse(stream);
        if (outlines_) flattenEllipse(e, outline_);
        addItem(items, ellipseEnds(e), outline_, true);
    } else if (kindName == "INSERT") {
        readInsert(stream, items);
    }
}

namespace {

// The last group of a code wins here, unlike the names in takeHeaderGroup. Groups 70, 71, 44 and
// 45 describe the grid that placeInsert walks.
void takeInsertGroup(InsertData &d, std::string &name, int code, std::string_view v)
{
    switch (code) {
    case 2: name = foldedLayerName(v); break;
    case 10: setIfReads(d.at.x, v); break;
    case 20: setIfReads(d.at.y, v); break;
    case 30: setIfReads(d.at.z, v); break;
    case 41: setIfReads(d.sx, v); break;
    case 42: setIfReads(d.sy, v); break;
    case 43: setIfReads(d.sz, v); break;
    case 50: setIfReads(d.rotation, v); break;
    case 44: setIfReads(d.columnSpacing, v); break;
    case 45: setIfReads(d.rowSpacing, v); break;
    case 70:
        if (auto n = parseDxfInteger(v)) d.columns = *n;
        break;
    case 71:
        if (auto n = parseDxfInteger(v)) d.rows = *n;
        break;
    case 210: setIfReads(d.extrusion.x, v); break;
    case 220: setIfReads(d.extrusion.y, v); break;
    case 230: setIfReads(d.extrusion.z, v); break;
    default: break;
    }
}

} // namespace

void CutCurveScan::readInsert(PairStream &stream, std::vector<Item> &items)
{
    Insert insert;
    std::string name;
    forEachGroup(stream, [&](int code, std::string_view v) {
        takeInsertGroup(insert.data, name, code, v);
    });
    // Each distinct block name is stored once and INSERTs carry its number, so resolveBlocks looks
    // up a name once however many INSERTs use it. The map copies the name before it is moved into
    // names_.
    const auto [at, added] = nameIds_.try_emplace(name, static_cast<std::int32_t>(names_.size()));
    if (added) names_.push_back(std::move(name));
    insert.name = at->second;
    Item item;
    item.insert = static_cast<std::int32_t>(inserts_.size());
    inserts_.push_back(std::move(insert));
    items.push_back(item);
}

void CutCurveScan::readBodySlot(PairStream &stream, std::int32_t slot)
{
    // A slot's start pair ends the header as any entity's does.
    if (inHeader_) endHeader();
    // Read as a block's curve is, outlines aside: whether its ends read decides its block.
    const bool outlines = outlines_;
    // The outline is not needed here, as slotCurve later takes the points from the entity table;
    // only whether an item results matters.
    outlines_ = false;
    found_.clear();
    readEntity(stream, found_);
    outlines_ = outlines;
    // Tested after the read, so the slot's pairs are consumed even outside a block.
    if (openBlock_ < 0) return;
    Item item;
    item.slot = slot;
    item.slotCuts = !found_.empty();
    // Slot numbers do not yet count the parts. This remembers how many INSERTs of ENTITIES came
    // first, so that numberParts can move the slot up by the parts among them.
    item.insertsBefore = static_cast<std::int32_t>(entityInserts_.size());
    blocks_[static_cast<std::size_t>(openBlock_)].items.push_back(item);
}

// Walks the nested INSERTs depth first: mark 0 is unvisited, 1 is on the current path and 2 is
// settled. If A inserts B and B holds a line and inserts A, the walk from A meets A again, reports
// "A" as the cycle and still finds that both cut.
bool CutCurveScan::blockCuts(Block &block, bool curves, std::string &cycle)
{
    if (block.mark == 2) return block.cuts;
    if (block.mark == 1) {
        if (cycle.empty()) cycle = block.name;
        return false;
    }
    block.mark = 1;
    bool cuts = false;
    for (const Item &item : block.items) {
        if (item.slot >= 0) {
            cuts = cuts || item.slotCuts;
        } else if (item.insert < 0) {
            cuts = cuts || !item.curveKind || curves;
        } else {
            // The nested block is visited even when cuts is already true, since a cycle may lie
            // further down.
            const std::int32_t at = inserts_[static_cast<std::size_t>(item.insert)].block;
            if (at >= 0 && blockCuts(blocks_[static_cast<std::size_t>(at)], curves, cycle))
                cuts = true;
        }
    }
    block.mark = 2;
    // An XREF does not cut, whatever it holds, and so adds nothing to a block that inserts it.
    block.cuts = cuts && !block.xref;
    return block.cuts;
}

void CutCurveScan::resolveBlocks()
{
    // A name without a block stays at -1, which the later steps read as an INSERT that places
    // nothing.
    std::vector<std::int32_t> blockOf(names_.size(), -1);
    for (std::size_t k = 0; k < names_.size(); ++k)
        if (const auto at = blockByName_.find(names_[k]); at != blockByName_.end())
            blockOf[k] = at->second;
    for (std::vector<Insert> &part : inserts_.parts())
        for (Insert &insert : part)
            insert.block = blockOf[static_cast<std::size_t>(insert.name)];
}

void CutCurveScan::Inserts::append(Inserts &&later)
{
    for (std::vector<Insert> &part : later.parts_) {
        // An empty part would share its start with the next and hide it.
        if (part.empty()) continue;
        // The start is the number of INSERTs in the parts before. Moving whole vectors avoids
        // copying the INSERTs, and an index into the joined list is the old one plus this start.
        const std::size_t start = size();
        parts_.push_back(std::move(part));
        starts_.push_back(start);
    }
}

// Joins the later scans to this one in the order given, as if a single scan had read everything.
// slotsBefore holds for each of them the slots that precede it. Their blocks and INSERTs are moved
// out, so they are spent afterwards.
bool CutCurveScan::adopt(const std::vector<CutCurveScan *> &later,
                         const std::vector<std::int32_t> &slotsBefore)
{
    const std::size_t n = later.size();
    // Where each later scan's records go.
    struct Shift {
        std::size_t inserts, entityInserts, entities, curves, blocks, points;
    };
    // Entry k is where scan k's records begin and entry n holds the totals. If this scan has 10
    // INSERTs and the later ones 4 and 6, the starts are 10 and 14 and the total is 20, so INSERT
    // 2 of the second becomes 16.
    std::vector<Shift> at(n + 1);
    at[0] = {inserts_.size(), entityInserts_.size(), entities_.size(), entityCurves_.size(),
             blocks_.size(), itemPoints_.size()};
    for (std::size_t k = 0; k < n; ++k) {
        const CutCurveScan &l = *later[k];
        at[k + 1] = {at[k].inserts + l.inserts_.size(),
                     at[k].entityInserts + l.entityInserts_.size(),
                     at[k].entities + l.entities_.size(), at[k].curves + l.entityCurves_.size(),
                     at[k].blocks + l.blocks_.size(), at[k].points + l.itemPoints_.size()};
    }
    // Refused before anything is changed, so on false this scan and the later ones are still as
    // they were.
    if (at[n].points > mostPoints) return false;
    const auto shift = [&](std::size_t k, std::size_t Shift::*what) {
        return static_cast<std::int32_t>(at[k].*what);
    };
    auto shifted = [&](Item item, std::size_t k) {
        if (item.insert >= 0) item.insert += shift(k, &Shift::inserts);
        if (item.slot >= 0) item.slot += slotsBefore[k];
        item.insertsBefore += shift(k, &Shift::entityInserts);
        item.curve.first += static_cast<std::int64_t>(at[k].points);
        return item;
    };
    // Each later scan's names among this one's.
    std::vector<std::vector<std::int32_t>> names(n);
    // Done scan by scan, since every new name takes the next number in the shared list; the parts
    // below then only read these tables.
    for (std::size_t k = 0; k < n; ++k)
        for (std::string &name : later[k]->names_) {
            const auto [it, added] =
                nameIds_.try_emplace(name, static_cast<std::int32_t>(names_.size()));
            if (added) names_.push_back(name);
            names[k].push_back(it->second);
        }
    // Sized before the parts run: each one writes only the range its offsets give it, and no
    // vector grows meanwhile, so their order does not matter.
    entityInserts_.resize(at[n].entityInserts);
    entities_.resize(at[n].entities);
    entityCurves_.resize(at[n].curves);
    runParts(n, [&](std::size_t k) {
        CutCurveScan &l = *later[k];
        // Renamed while the INSERTs still belong to the later scan; the loop further down moves
        // them over.
        for (std::vector<Insert> &part : l.inserts_.parts())
            for (Insert &insert : part)
                insert.name = names[k][static_cast<std::size_t>(insert.name)];
        for (std::size_t i = 0; i < l.entityInserts_.size(); ++i)
            entityInserts_[at[k].entityInserts + i] = {
                l.entityInserts_[i].first,
                l.entityInserts_[i].second + shift(k, &Shift::inserts)};
        for (std::size_t i = 0; i < l.entities_.size(); ++i) {
            Record r = l.entities_[i];
            r.before += slotsBefore[k];
            r.insertsBefore += shift(k, &Shift::entityInserts);
            if (r.insert >= 0) r.insert += shift(k, &Shift::inserts);
            if (r.curve >= 0) r.curve += shift(k, &Shift::curves);
            entities_[at[k].entities + i] = r;
        }
        for (std::size_t i = 0; i < l.entityCurves_.size(); ++i) {
            Curve c = l.entityCurves_[i];
            c.first += static_cast<std::int64_t>(at[k].points);
            entityCurves_[at[k].curves + i] = c;
        }
    });
    // In scan order, because the appended blocks, points and INSERTs must land exactly at the
    // offsets computed above.
    for (std::size_t k = 0; k < n; ++k) {
        CutCurveScan &l = *later[k];
        for (Block &block : l.blocks_) {
            for (Item &item : block.items)
                item = shifted(item, k);
            blocks_.push_back(std::move(block));
        }
        // The first block of a name stays the one its INSERTs place.
        for (const auto &[name, index] : l.blockByName_)
            blockByName_.try_emplace(name, index + shift(k, &Shift::blocks));
        itemPoints_.insert(itemPoints_.end(), l.itemPoints_.begin(), l.itemPoints_.end());
        inserts_.append(std::move(l.inserts_));
    }
    // Reading goes on where the last scan stopped, which may be inside a block or halfway through
    // a header.
    if (n > 0) {
        CutCurveScan &last = *later[n - 1];
        inBlocks_ = last.inBlocks_, afterSection_ = last.afterSection_;
        inHeader_ = last.inHeader_, header_ = std::move(last.header_);
        openBlock_ = last.openBlock_ >= 0 ? last.openBlock_ + shift(n - 1, &Shift::blocks) : -1;
    }
    return true;
}

// May be called again with another value of curves, as the marks start from 0 each time. The
// result names the first block found to insert itself and stays empty if there is none.
std::string CutCurveScan::markCutBlocks(bool curves)
{
    // The pairs may have ended inside a header, which no group 0 has closed yet.
    if (inHeader_) endHeader();
    resolveBlocks();
    std::string cycle;
    for (Block &block : blocks_)
        block.mark = 0;
    for (Block &block : blocks_)
        blockCuts(block, curves, cycle);
    return cycle;
}

// Depends on the cuts that markCutBlocks settles. A grid of 1 by 1, or one with zero counts, is a
// single copy and can be a part.
bool CutCurveScan::isPart(const Insert &insert) const
{
    if (insert.block < 0) return false;
    const Block &block = blocks_[static_cast<std::size_t>(insert.block)];
    // A MINSERT's grid and an XREF stay where they are.
    return block.cuts && !block.xref && insert.data.rows <= 1 && insert.data.columns <= 1;
}

std::vector<std::uint64_t> CutCurveScan::partStarts() const
{
    std::vector<std::uint64_t> starts;
    for (const auto &[offset, index] : entityInserts_)
        if (isPart(inserts_[static_cast<std::size_t>(index)])) starts.push_back(offset);
    return starts;
}

// Makes room for the parts among the slots and returns the new total. It adds to the stored
// numbers in place, so it must run once, after markCutBlocks.
std::int32_t CutCurveScan::numberParts(std::int32_t slots)
{
    // The parts among the first k INSERTs of ENTITIES, for every k.
    std::vector<std::int32_t> partsBefore(entityInserts_.size() + 1, 0);
    // If the first and third of three INSERTs are parts, this gives 0, 1, 1, 2. For the third,
    // recorded with before = 5, k is 2: before becomes 6, and as 2 > 1 it takes slot 6.
    for (std::size_t k = 0; k < entityInserts_.size(); ++k)
        partsBefore[k + 1] =
            partsBefore[k] +
            (isPart(inserts_[static_cast<std::size_t>(entityInserts_[k].second)]) ? 1 : 0);
    for (Block &block : blocks_)
        for (Item &item : block.items)
            if (item.slot >= 0) item.slot += partsBefore[static_cast<std::size_t>(item.insertsBefore)];
    for (Record &r : entities_) {
        const auto k = static_cast<std::size_t>(r.insertsBefore);
        r.before += partsBefore[k];
        // The test of insert comes first, because a curve after the last INSERT has k at the end
        // of the table, where k + 1 would be out of range.
        if (r.insert >= 0 && partsBefore[k + 1] > partsBefore[k]) r.slot = r.before;
    }
    return slots + partsBefore.back();
}

std::vector<CutCurveScan::BodySlots> CutCurveScan::bodies() const
{
    std::vector<BodySlots> out;
    for (const Block &block : blocks_) {
        // Reads the slot numbers as they stand, so they include the parts only after numberParts.
        // Blocks without slots are left out.
        BodySlots body{block.base, {}};
        for (const Item &item : block.items)
            if (item.slot >= 0) body.slots.push_back(item.slot);
        if (!body.slots.empty()) out.push_back(std::move(body));
    }
    return out;
}

CutCurveScan::Curve CutCurveScan::slotCurve(std::int32_t slot)
{
    // With byRank_ set the slot is a rank in the output's order and is translated to its entry;
    // without it, slot and entry are the same number.
    const std::int32_t entry = byRank_ ? (*byRank_)[static_cast<std::size_t>(slot)] : slot;
    // A copy, since turnEnds changes the ends and the table must keep them as written.
    tpoly p = table_->polys[entry];
    // The output cuts it as the plan turned it; the input as written.
    if (byRank_ && turns_) turnEnds(p, (*turns_)[static_cast<std::size_t>(entry)]);
    Curve c;
    c.ends = {{p.reinx, p.reiny, p.reinz}, cutExit(p)};
    slotPoints_.clear();
    if (outlines_) {
        const PointList pts = table_->ps(entry);
        slotPoints_.assign(pts.begin(), pts.end());
        if (p.isclosed && p.kind != EntityKind::Circle) closeOutline(slotPoints_);
    }
    c.count = static_cast<std::int32_t>(std::min<std::size_t>(slotPoints_.size(), mostCurvePoints * 4));
    return c;
}

// Needed before each pass: the blocks' cached curves depend on which entities fill their slots,
// and that differs between input and output. The count against the cap starts afresh as well.
void CutCurveScan::resetPlacing()
{
    for (Block &block : blocks_) {
        block.state = 0;
        block.placed.clear();
    }
    placedPoints_.clear();
    placedCount_ = 0;
}

// Each part gets an entry in parts with its range in partCuts, even when it places nothing and the
// count is 0. Everything else goes to fixed with the number of slots ahead of it. The points are
// appended, so two calls may share one list.
void CutCurveScan::placeAll(std::vector<FixedCut> &fixed, std::vector<Tmypoi> &points,
                            std::vector<FixedCut> &partCuts, std::vector<PartPath> &parts,
                            std::vector<Tmypoi> &partPoints)
{
    fixed.clear();
    std::vector<Curve> placed;
    for (const Record &item : entities_) {
        placed.clear();
        if (item.slot >= 0) {
            placeInsert(inserts_[static_cast<std::size_t>(item.insert)], 0, placed, partPoints);
            parts.push_back({item.slot, static_cast<std::int64_t>(partCuts.size()),
                             static_cast<std::int32_t>(placed.size())});
            for (const Curve &c : placed)
                partCuts.push_back({item.slot, c.ends, c.first, c.count});
            continue;
        }
        if (item.insert < 0)
            placeCurve(nullptr, entityCurves_[static_cast<std::size_t>(item.curve)], itemPoints_,
                       placed, points);
        else
            placeInsert(inserts_[static_cast<std::size_t>(item.insert)], 0, placed, points);
        for (const Curve &c : placed)
            fixed.push_back({item.before, c.ends, c.first, c.count});
    }
}

// Runs two passes over the same records. The points of the fixed cuts come from the input's pass
// and those of the parts from the output's, both in job.points; the points neither needs go to
// dropped.
void CutCurveScan::finishBlocks(CutJob &job, const EntityTable &table,
                                const std::vector<std::int32_t> &byRank,
                                const std::vector<std::int32_t> &turns, bool withInput)
{
    turns_ = &turns;
    job.clear();
    table_ = &table;
    std::vector<Tmypoi> dropped;
    // The input: every block in its own order; outlines are drawn from it.
    byRank_ = nullptr;
    if (withInput) {
        resetPlacing();
        placeAll(job.fixed, job.points, job.partCutsInput, job.partsInput, dropped);
    }
    // The output: the blocks' entities as their slots receive them; the parts drawn from it.
    byRank_ = &byRank;
    // Without this the output's pass would reuse the blocks as the input's pass had filled them.
    resetPlacing();
    dropped.clear();
    placeAll(job.fixedAfter, dropped, job.partCuts, job.parts, job.points);
    job.blocks = true;
    job.gathered = true;
    // These point at the caller's arguments and must not outlive the call. A null table_ also
    // makes placedBlock pass over slots.
    table_ = nullptr;
    byRank_ = nullptr;
    turns_ = nullptr;
}

// Writes the ends and outline of each part into its table entry. Returns false with the table
// untouched when a cap might bind, as a part's curves would then depend on what was placed before
// it.
bool CutCurveScan::placePartEnds(EntityTable &table, const std::vector<std::int32_t> &byRank,
                                 const std::vector<std::int32_t> &turns)
{
    table_ = &table;
    byRank_ = &byRank;
    turns_ = &turns;
    resetPlacing();
    // The blocks placed in the order the output's pass places them, each copy only counted:
    // where the counts stay below the caps, no cap binds there either.
    std::vector<PartCopy> copies;
    copies.reserve(entityInserts_.size());
    std::uint64_t counted = 0, partPoints = 0;
    for (const Record &item : entities_) {
        if (item.insert < 0) {
            ++counted;
            continue;
        }
        const Insert &insert = inserts_[static_cast<std::size_t>(item.insert)];
        const Block *block = placedBlock(insert.block, 0);
        const std::uint64_t curves = block ? block->placed.size() : 0;
        if (item.slot >= 0) {
            copies.push_back({&insert, block, item.slot});
            // Matches what placeInsert counts, one for the copy and one for each of its curves.
            if (curves > 0) counted += 1 + curves;
            for (std::uint64_t c = 0; c < curves; ++c)
                partPoints += static_cast<std::uint64_t>(block->placed[c].count);
        } else if (curves > 0) {
            const auto grid = static_cast<std::uint64_t>(std::max(insert.data.rows, 1)) *
                              static_cast<std::uint64_t>(std::max(insert.data.columns, 1));
            // Limiting the grid keeps the product from overflowing, while mostPlaced + 1 copies
            // are still enough to fail the test below.
            counted += std::min<std::uint64_t>(grid, mostPlaced + 1) * (1 + curves);
        }
    }
    table_ = nullptr;
    byRank_ = nullptr;
    turns_ = nullptr;
    // placedCount_ already holds what was spent on placing curves inside the blocks; counted adds
    // the top level on top.
    if (placedCount_ + counted >= mostPlaced || partPoints > mostPoints) return false;
    // Each copy on its own: what a chunk places depends on the chunk alone. The points go
    // into the table's arena after, in the parts' order.
    constexpr std::size_t chunk = 1024;
    const std::size_t chunks = partsOf(copies.size(), chunk);
    std::vector<std::vector<Tmypoi>> points(chunks);
    std::vector<std::vector<Shown>> shown(chunks);
    forEachPart(copies.size(), chunk, [&](std::size_t part, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            placeCopy(copies[k], table.polys[copies[k].entry], points[part], shown[part]);
    });
    // One chunk after the other, because the arena takes one open list at a time and its order
    // should not depend on how the chunks ran.
    for (std::size_t part = 0; part < chunks; ++part)
        for (const Shown &s : shown[part]) {
            table.points.open();
            table.points.push(points[part].data() + s.first, static_cast<std::size_t>(s.count));
            table.polys[s.entry].psData = table.points.close();
        }
    return true;
}

// Enters at the first curve with finite ends and leaves at the last. The outline shown is the
// closed curve with the largest box, else the first curve. Only this part's entry and the chunk's
// own lists are written.
void CutCurveScan::placeCopy(const PartCopy &copy, tpoly &part, std::vector<Tmypoi> &points,
                             std::vector<Shown> &shown) const
{
    if (!copy.block || copy.block->placed.empty()) return;
    const Placement place = Placement::ofInsert(copy.insert->data, copy.block->base, 0, 0);
    const Curve *first = nullptr, *outline = nullptr;
    double outlineArea = -1;
    Tmypoi in, out;
    for (const Curve &curve : copy.block->placed) {
        const CutEnds ends{place.apply(curve.ends.entry), place.apply(curve.ends.exit)};
        if (!finiteEnds(ends)) continue; // left out as placeCurve leaves it out
        if (!first) first = &curve, in = ends.entry;
        out = ends.exit;
        // Exact equality works because closed curves were stored with identical ends, and the same
        // placement maps identical points to identical results.
        const bool closed = ends.entry.x == ends.exit.x && ends.entry.y == ends.exit.y &&
                            ends.entry.z == ends.exit.z;
        if (!closed || curve.count < 3) continue;
        // The box of its placed points, as the paths' outline is chosen by.
        Tmypoi p = place.apply(placedPoints_[static_cast<std::size_t>(curve.first)]);
        double x0 = p.x, x1 = x0, y0 = p.y, y1 = y0;
        for (std::int32_t k = 1; k < curve.count; ++k) {
            p = place.apply(placedPoints_[static_cast<std::size_t>(curve.first + k)]);
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        const double area = (x1 - x0) * (y1 - y0);
        // Boxes of 10 by 5 and 8 by 8 have areas 50 and 64, so the second is chosen; on a tie the
        // earlier curve stays. Starting from -1 lets a box of no area be chosen too.
        if (area > outlineArea) outline = &curve, outlineArea = area;
    }
    if (!first) return;
    part.reinx = in.x, part.reiny = in.y, part.reinz = in.z;
    part.rausx = out.x, part.rausy = out.y, part.rausz = out.z;
    part.isclosed = outline != nullptr;
    const Curve &curve = outline ? *outline : *first;
    part.anzp = curve.count;
    // The ends are set by now; without points the entry's psData is left alone.
    if (curve.count == 0) return;
    shown.push_back({copy.entry, curve.count, points.size()});
    for (std::int32_t k = 0; k < curve.count; ++k)
        points.push_back(place.apply(placedPoints_[static_cast<std::size_t>(curve.first + k)]));
}

// Returns the block with its curves in its own coordinates, built on first use and shared by all
// INSERTs of it. State 1 means it is being built and 2 that it is done.
const CutCurveScan::Block *CutCurveScan::placedBlock(std::int32_t index, int depth)
{
    if (index < 0) return nullptr; // a missing block cuts nothing
    Block &block = blocks_[static_cast<std::size_t>(index)];
    if (block.state == 2) return &block;
    // A block that inserts itself, directly or through others, adds nothing the second time.
    if (block.state == 1 || depth > mostDepth) return nullptr;
    block.state = 1;
    // Gathered locally and stored only when complete.
    std::vector<Curve> placed;
    for (const Item &item : block.items) {
        if (item.slot >= 0) {
            if (placedCount_ >= mostPlaced || !table_) continue;
            // slotCurve refills slotPoints_, which is passed by reference, so placeCurve reads
            // this slot's points. They are copied there before the next slot overwrites them.
            placeCurve(nullptr, slotCurve(item.slot), slotPoints_, placed, placedPoints_);
        } else if (item.insert < 0) {
            if (placedCount_ >= mostPlaced) continue;
            placeCurve(nullptr, item.curve, itemPoints_, placed, placedPoints_);
        } else {
            placeInsert(inserts_[static_cast<std::size_t>(item.insert)], depth + 1, placed,
                        placedPoints_);
        }
    }
    block.placed = std::move(placed);
    block.state = 2;
    return &block;
}

// Appends the curve to out and its points to points, moved by place if there is one. A curve whose
// moved ends are not finite is dropped and not counted.
void CutCurveScan::placeCurve(const Placement *place, const Curve &curve,
                              const std::vector<Tmypoi> &from, std::vector<Curve> &out,
                              std::vector<Tmypoi> &points)
{
    Curve moved = curve;
    if (place) moved.ends = {place->apply(curve.ends.entry), place->apply(curve.ends.exit)};
    if (!finiteEnds(moved.ends)) return;
    moved.first = static_cast<std::int64_t>(points.size());
    // Stays 0 when the points would pass the cap, so the curve still cuts but has no outline.
    moved.count = 0;
    if (curve.count > 0 && points.size() + static_cast<std::size_t>(curve.count) <= mostPoints) {
        // By index: `from` may be `points` itself, which grows here.
        for (std::int32_t k = 0; k < curve.count; ++k) {
            // Taken by value, because a reference into points would not survive the push_back that
            // makes it grow.
            const Tmypoi p = from[static_cast<std::size_t>(curve.first + k)];
            points.push_back(place ? place->apply(p) : p);
        }
        moved.count = curve.count;
    }
    out.push_back(moved);
    ++placedCount_;
}

void CutCurveScan::placeInsert(const Insert &insert, int depth, std::vector<Curve> &out,
                               std::vector<Tmypoi> &points)
{
    const Block *block = placedBlock(insert.block, depth);
    // Leaves before the grid loop, so a huge grid of an empty block costs nothing.
    if (!block || block->placed.empty()) return;
    // Counts of zero or less mean one copy. A grid of 3 by 4 over a block with 2 curves uses up 12
    // * (1 + 2) = 36 of the cap.
    const std::int32_t rows = std::max(insert.data.rows, 1),
                       columns = std::max(insert.data.columns, 1);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            // Each copy counts, so that a vast grid of copies that all fall away ends too.
            if (placedCount_ >= mostPlaced) return;
            ++placedCount_;
            const Placement place = Placement::ofInsert(insert.data, block->base, r, c);
            for (const Curve &curve : block->placed) {
                if (placedCount_ >= mostPlaced) return;
                placeCurve(&place, curve, placedPoints_, out, points);
            }
        }
}

// Gathers only the fixed cuts, each with the number of slots ahead of it, and needs no entity
// table.
void CutCurveScan::finish(CutJob &job)
{
    // Closes a header left open at the end, so that resolveBlocks can find its block by name.
    if (inHeader_) endHeader();
    resolveBlocks();
    job.fixed.clear();
    job.points.clear();
    std::vector<Curve> placed;
    for (const Record &item : entities_) {
        placed.clear();
        if (item.slot >= 0) continue; // a part is a slot of its own
        if (item.insert < 0)
            placeCurve(nullptr, entityCurves_[static_cast<std::size_t>(item.curve)], itemPoints_,
                       placed, job.points);
        else
            placeInsert(inserts_[static_cast<std::size_t>(item.insert)], 0, placed, job.points);
        for (const Curve &c : placed)
            job.fixed.push_back({item.before, c.ends, c.first, c.count});
    }
    job.gathered = true;
}
