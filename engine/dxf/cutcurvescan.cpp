#include "cutcurvescan.h"

#include "capture.h"
#include "dxfnumber.h"
#include "pairstream.h"

namespace {

// Nested INSERTs deeper than this are left out, as a drawing of such depth is broken.
constexpr int mostDepth = 64;

int codeOf(std::string_view key)
{
    if (key.empty() || key.size() > 4) return -1;
    int v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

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
        onGroup(codeOf(pair.codeKey), pair.valueKey);
    }
}

// Sets one coordinate of the last point of a list; one without a point before it is dropped.
void setLast(std::vector<Tmypoi> &points, int axis, std::string_view value)
{
    if (points.empty()) return;
    Tmypoi &p = points.back();
    setIfReads(axis == 1 ? p.y : p.z, value);
}

std::optional<CutEnds> readSpline(PairStream &stream)
{
    SplineData s;
    forEachGroup(stream, [&](int code, std::string_view v) {
        switch (code) {
        case 70:
            if (auto f = parseDxfInteger(v)) s.flags = *f;
            break;
        case 71:
            if (auto d = parseDxfInteger(v)) s.degree = *d;
            break;
        case 40:
            if (auto k = parseDxfDecimal(v)) s.knots.push_back(*k);
            break;
        case 41:
            if (auto w = parseDxfDecimal(v)) s.weights.push_back(*w);
            break;
        case 10:
            if (auto x = parseDxfDecimal(v)) s.control.push_back({*x, 0, 0});
            break;
        case 20:
        case 30:
            setLast(s.control, code / 10 - 1, v);
            break;
        case 11:
            if (auto x = parseDxfDecimal(v)) s.fit.push_back({*x, 0, 0});
            break;
        case 21:
        case 31:
            setLast(s.fit, code / 10 - 1, v);
            break;
        default:
            break;
        }
    });
    auto ends = splineEnds(s);
    if (ends && splineClosed(s, *ends)) ends->exit = ends->entry;
    return ends;
}

CutEnds readEllipse(PairStream &stream)
{
    EllipseData e;
    forEachGroup(stream, [&](int code, std::string_view v) {
        switch (code) {
        case 10: setIfReads(e.centre.x, v); break;
        case 20: setIfReads(e.centre.y, v); break;
        case 30: setIfReads(e.centre.z, v); break;
        case 11: setIfReads(e.major.x, v); break;
        case 21: setIfReads(e.major.y, v); break;
        case 31: setIfReads(e.major.z, v); break;
        case 40: setIfReads(e.ratio, v); break;
        case 41: setIfReads(e.start, v); break;
        case 42: setIfReads(e.end, v); break;
        case 210: setIfReads(e.extrusion.x, v); break;
        case 220: setIfReads(e.extrusion.y, v); break;
        case 230: setIfReads(e.extrusion.z, v); break;
        default: break;
        }
    });
    return ellipseEnds(e);
}

} // namespace

CutCurveScan::CutCurveScan()
{
    scratch_.keepLines = false;
    scratch_.keepPoints = false;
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
        if (code == 2 && name.empty()) name = foldedLayerName(v);
        else if (code == 3 && altName.empty()) altName = foldedLayerName(v);
        else if (code == 10) setIfReads(block.base.x, v);
        else if (code == 20) setIfReads(block.base.y, v);
        else if (code == 30) setIfReads(block.base.z, v);
    });
    if (name.empty()) name = altName;
    // A second block of a name already met is read and left unused.
    blockByName_.try_emplace(name, static_cast<std::int32_t>(blocks_.size()));
    blocks_.push_back(std::move(block));
    openBlock_ = static_cast<std::int32_t>(blocks_.size() - 1);
}

void CutCurveScan::readEntity(PairStream &stream, std::vector<Item> &items)
{
    const std::string_view kindName = stream.current().valueKey;
    if (auto kind = kindNamed(kindName)) {
        if (scratch_.anzpoly >= 4096) scratch_.reset();
        CaptureEntity(scratch_, *kind, stream);
        const tpoly &p = scratch_.polys[scratch_.anzpoly - 1];
        const CutEnds ends{{p.reinx, p.reiny, p.reinz}, cutExit(p)};
        if (finiteEnds(ends)) items.push_back({ends});
    } else if (kindName == "SPLINE") {
        if (auto ends = readSpline(stream); ends && finiteEnds(*ends)) items.push_back({*ends});
    } else if (kindName == "ELLIPSE") {
        if (const CutEnds ends = readEllipse(stream); finiteEnds(ends)) items.push_back({ends});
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
        case 2: insert.name = foldedLayerName(v); break;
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
    });
    Item item;
    item.insert = static_cast<std::int32_t>(inserts_.size());
    inserts_.push_back(std::move(insert));
    items.push_back(item);
}

const std::vector<CutEnds> *CutCurveScan::placedBlock(const std::string &name, int depth)
{
    const auto at = blockByName_.find(name);
    if (at == blockByName_.end()) return nullptr; // a missing block cuts nothing
    Block &block = blocks_[static_cast<std::size_t>(at->second)];
    if (block.state == 2) return &block.placed;
    // A block that inserts itself, directly or through others, adds nothing the second time.
    if (block.state == 1 || depth > mostDepth) return nullptr;
    block.state = 1;
    std::vector<CutEnds> placed;
    for (const Item &item : block.items) {
        if (item.insert < 0) {
            if (placedCount_ < mostPlaced) placed.push_back(item.ends), ++placedCount_;
        } else {
            placeInsert(inserts_[static_cast<std::size_t>(item.insert)], depth + 1, placed);
        }
    }
    block.placed = std::move(placed);
    block.state = 2;
    return &block.placed;
}

void CutCurveScan::placeInsert(const Insert &insert, int depth, std::vector<CutEnds> &out)
{
    const std::vector<CutEnds> *curves = placedBlock(insert.name, depth);
    if (!curves || curves->empty()) return;
    const Tmypoi base = blocks_[static_cast<std::size_t>(blockByName_.at(insert.name))].base;
    const std::int32_t rows = std::max(insert.data.rows, 1),
                       columns = std::max(insert.data.columns, 1);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            // Each copy counts, so that a vast grid of copies that all fall away ends too.
            if (placedCount_ >= mostPlaced) return;
            ++placedCount_;
            const Placement place = Placement::ofInsert(insert.data, base, r, c);
            for (const CutEnds &e : *curves) {
                const CutEnds moved{place.apply(e.entry), place.apply(e.exit)};
                if (finiteEnds(moved) && placedCount_ < mostPlaced) {
                    out.push_back(moved);
                    ++placedCount_;
                }
            }
        }
}

void CutCurveScan::finish(CutJob &job)
{
    job.fixed.clear();
    std::vector<CutEnds> placed;
    for (const auto &[before, item] : entities_) {
        if (item.insert < 0) {
            job.fixed.push_back({before, item.ends});
            continue;
        }
        placed.clear();
        placeInsert(inserts_[static_cast<std::size_t>(item.insert)], 0, placed);
        for (const CutEnds &e : placed)
            job.fixed.push_back({before, e});
    }
    job.gathered = true;
}
