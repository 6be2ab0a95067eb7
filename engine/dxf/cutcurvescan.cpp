#include "cutcurvescan.h"

#include "capture.h"
#include "dxfnumber.h"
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
    if (a.x != b.x || a.y != b.y || a.z != b.z) outline.push_back(a);
}

} // namespace

CutCurveScan::CutCurveScan(bool outlines) : outlines_(outlines)
{
    scratch_.keepLines = false;
    scratch_.keepPoints = outlines;
    scratch_.keepLinePoints = outlines;
    scratch_.closedLwPolylines = true;
    scratch_.noteClosedCuts = true;
}

void CutCurveScan::handle(PairStream &stream, bool inEntities, std::int32_t slotsBefore)
{
    const Pair &pair = stream.current();
    const std::string_view code = pair.codeKey, value = pair.valueKey;
    if (afterSection_ && code == "2") inBlocks_ = value == "BLOCKS";
    afterSection_ = code == "0" && value == "SECTION";
    if (code != "0") return;
    if (value == "ENDSEC") inBlocks_ = false, openBlock_ = -1;
    if (inBlocks_) {
        if (value == "BLOCK")
            readBlockHeader(stream);
        else if (value == "ENDBLK")
            openBlock_ = -1;
        else if (openBlock_ >= 0)
            readEntity(stream, blocks_[static_cast<std::size_t>(openBlock_)].items);
    } else if (inEntities) {
        found_.clear();
        readEntity(stream, found_);
        for (const Item &item : found_)
            entities_.emplace_back(slotsBefore, item);
    }
}

void CutCurveScan::readBlockHeader(PairStream &stream)
{
    Block block;
    std::string name, altName;
    forEachGroup(stream, [&](int code, std::string_view v) {
        if (code == 2 && name.empty())
            name = foldedLayerName(v);
        else if (code == 3 && altName.empty())
            altName = foldedLayerName(v);
        else if (code == 10)
            setIfReads(block.base.x, v);
        else if (code == 20)
            setIfReads(block.base.y, v);
        else if (code == 30)
            setIfReads(block.base.z, v);
    });
    if (name.empty()) name = altName;
    // A second block of a name already met is read and left unused.
    blockByName_.try_emplace(name, static_cast<std::int32_t>(blocks_.size()));
    blocks_.push_back(std::move(block));
    openBlock_ = static_cast<std::int32_t>(blocks_.size() - 1);
}

void CutCurveScan::addItem(std::vector<Item> &items, const CutEnds &ends,
                           const std::vector<Tmypoi> &outline)
{
    if (!finiteEnds(ends)) return;
    Item item;
    item.curve.ends = ends;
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
        if (scratch_.anzpoly >= 4096) scratch_.reset();
        CaptureEntity(scratch_, *kind, stream);
        const std::int32_t at = scratch_.anzpoly - 1;
        const tpoly &p = scratch_.polys[at];
        if (outlines_) {
            const PointList pts = scratch_.ps(at);
            outline_.assign(pts.begin(), pts.end());
            if (p.isclosed && p.kind != EntityKind::Circle) closeOutline(outline_);
        }
        addItem(items, {{p.reinx, p.reiny, p.reinz}, cutExit(p)}, outline_);
    } else if (kindName == "SPLINE") {
        const SplineData s = readSpline(stream);
        auto ends = splineEnds(s);
        if (!ends) return;
        const bool closed = splineClosed(s, *ends);
        if (closed) ends->exit = ends->entry;
        if (outlines_) {
            flattenSpline(s, outline_);
            if (closed) closeOutline(outline_);
        }
        addItem(items, *ends, outline_);
    } else if (kindName == "ELLIPSE") {
        const EllipseData e = readEllipse(stream);
        if (outlines_) flattenEllipse(e, outline_);
        addItem(items, ellipseEnds(e), outline_);
    } else if (kindName == "INSERT") {
        readInsert(stream, items);
    }
}

void CutCurveScan::readInsert(PairStream &stream, std::vector<Item> &items)
{
    Insert insert;
    InsertData &d = insert.data;
    forEachGroup(stream, [&](int code, std::string_view v) {
        switch (code) {
        case 2:
            insert.name = foldedLayerName(v);
            break;
        case 10:
            setIfReads(d.at.x, v);
            break;
        case 20:
            setIfReads(d.at.y, v);
            break;
        case 30:
            setIfReads(d.at.z, v);
            break;
        case 41:
            setIfReads(d.sx, v);
            break;
        case 42:
            setIfReads(d.sy, v);
            break;
        case 43:
            setIfReads(d.sz, v);
            break;
        case 50:
            setIfReads(d.rotation, v);
            break;
        case 44:
            setIfReads(d.columnSpacing, v);
            break;
        case 45:
            setIfReads(d.rowSpacing, v);
            break;
        case 70:
            if (auto n = parseDxfInteger(v)) d.columns = *n;
            break;
        case 71:
            if (auto n = parseDxfInteger(v)) d.rows = *n;
            break;
        case 210:
            setIfReads(d.extrusion.x, v);
            break;
        case 220:
            setIfReads(d.extrusion.y, v);
            break;
        case 230:
            setIfReads(d.extrusion.z, v);
            break;
        default:
            break;
        }
    });
    Item item;
    item.insert = static_cast<std::int32_t>(inserts_.size());
    inserts_.push_back(std::move(insert));
    items.push_back(item);
}

const CutCurveScan::Block *CutCurveScan::placedBlock(const std::string &name, int depth)
{
    const auto at = blockByName_.find(name);
    if (at == blockByName_.end()) return nullptr; // a missing block cuts nothing
    Block &block = blocks_[static_cast<std::size_t>(at->second)];
    if (block.state == 2) return &block;
    // A block that inserts itself, directly or through others, adds nothing the second time.
    if (block.state == 1 || depth > mostDepth) return nullptr;
    block.state = 1;
    std::vector<Curve> placed;
    for (const Item &item : block.items) {
        if (item.insert < 0) {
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

void CutCurveScan::placeCurve(const Placement *place, const Curve &curve,
                              const std::vector<Tmypoi> &from, std::vector<Curve> &out,
                              std::vector<Tmypoi> &points)
{
    Curve moved = curve;
    if (place) moved.ends = {place->apply(curve.ends.entry), place->apply(curve.ends.exit)};
    if (!finiteEnds(moved.ends)) return;
    moved.first = static_cast<std::int64_t>(points.size());
    moved.count = 0;
    if (curve.count > 0 && points.size() + static_cast<std::size_t>(curve.count) <= mostPoints) {
        // By index: `from` may be `points` itself, which grows here.
        for (std::int32_t k = 0; k < curve.count; ++k) {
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
    const Block *block = placedBlock(insert.name, depth);
    if (!block || block->placed.empty()) return;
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

void CutCurveScan::finish(CutJob &job)
{
    job.fixed.clear();
    job.points.clear();
    std::vector<Curve> placed;
    for (const auto &[before, item] : entities_) {
        placed.clear();
        if (item.insert < 0)
            placeCurve(nullptr, item.curve, itemPoints_, placed, job.points);
        else
            placeInsert(inserts_[static_cast<std::size_t>(item.insert)], 0, placed, job.points);
        for (const Curve &c : placed)
            job.fixed.push_back({before, c.ends, c.first, c.count});
    }
    job.gathered = true;
}
