#include "capture.h"

#include "arcpoints.h"
#include "curveends.h"
#include "entityturn.h"
#include "dxfnumber.h"
#include "pairstream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The group codes the capture reads, by their exact trimmed text; -1 for any
// other, so that "010" is not group 10.
int groupCode(std::string_view t)
{
    if (t.size() == 1) return t[0] == '0' ? 0 : t[0] == '8' ? 8 : -1;
    if (t.size() != 2) return -1;
    switch (t[0]) {
    case '1':
        return t[1] == '0' ? 10 : t[1] == '1' ? 11 : -1;
    case '2':
        return t[1] == '0' ? 20 : t[1] == '1' ? 21 : -1;
    case '3':
        return t[1] == '0' ? 30 : t[1] == '1' ? 31 : -1;
    case '4':
        return t[1] == '0' ? 40 : t[1] == '1' ? 41 : t[1] == '2' ? 42 : -1;
    case '5':
        return t[1] == '0' ? 50 : t[1] == '1' ? 51 : -1;
    case '7':
        return t[1] == '0' ? 70 : -1;
    case '9':
        return t[1] == '1' ? 91 : -1;
    default:
        return -1;
    }
}

// Whether an entity's vertex data lies as the rewriting of a turned entity expects: a
// LINE's start groups before its end groups, an LWPOLYLINE's vertices one after another,
// each POLYLINE VERTEX with one point and none after the SEQEND.
struct TurnLayout {
    int points = 0;
    bool odd = false;
    bool inBlock = false, blocksEnded = false; // LWPOLYLINE
    bool inVertex = false, seqend = false;     // POLYLINE
    int vertexPoints = 0;

    unsigned lineGroups = 0; // LINE: bit k for 10, 20, 30, 11, 21, 31
    void line(int code)
    {
        if (code == 10 || code == 11) odd = odd || points++ != code - 10;
        if (code == 20 || code == 30) odd = odd || points != 1;
        if (code == 21 || code == 31) odd = odd || points != 2;
        if (code >= 10 && code <= 31 && code % 10 <= 1) {
            // A group given twice: the capture reads the last, the swap would move the first.
            const unsigned bit = 1u << ((code / 10 - 1) + 3 * (code % 10));
            odd = odd || (lineGroups & bit) != 0;
            lineGroups |= bit;
        }
    }
    // Both ends with x and y, and z at both or neither: swapped, each group keeps its place.
    void endLine()
    {
        const unsigned xy = 0b011011, z = 0b100100;
        odd = odd || (lineGroups & xy) != xy || ((lineGroups & z) != 0 && (lineGroups & z) != z);
    }
    int tens = 0; // LWPOLYLINE and POLYLINE: group 10s, each a vertex the rewriting moves
    unsigned segment = 0; // the current vertex's 40, 41 and 42 seen: each once, or it is odd
    void segmentGroup(int code)
    {
        if (code != 40 && code != 41 && code != 42) return;
        const unsigned bit = 1u << (code - 40);
        odd = odd || (segment & bit) != 0;
        segment |= bit;
    }
    void lwPolyline(int code)
    {
        // The capture takes an 11 for a point too, which no vertex of the rewriting holds.
        if (code == 11) odd = true;
        if (code == 10) {
            ++tens;
            odd = odd || blocksEnded;
            inBlock = true;
            segment = 0;
        } else if (code != 20 && code != 30 && code != 40 && code != 41 && code != 42 &&
                   code != 91 && inBlock) {
            inBlock = false;
            blocksEnded = true;
        } else if (inBlock) {
            segmentGroup(code);
        }
        // The capture sets the last vertex's y or z from a group the rewriting leaves in place.
        const bool setsLast = code == 20 || code == 21 || code == 30 || code == 31;
        odd = odd || (setsLast && tens > 0 && !inBlock);
    }
    // POLYLINE: a VERTEX with a curve-fit tangent, its angle (50) or the bit that makes an
    // angle left out count as 0 (70 bit 2). The angle holds only in the written direction.
    bool tangent = false;
    void polyline(int code, std::string_view value)
    {
        if (code == 10 && inVertex) ++vertexPoints, ++tens;
        // The capture gives a y or z before a VERTEX's x to the point before: the block, moved
        // whole, would give it to another.
        if ((code == 20 || code == 30) && inVertex && vertexPoints == 0) odd = true;
        if (inVertex && code == 50) tangent = true;
        if (inVertex && code == 70)
            if (const auto flags = parseDxfInteger(value)) tangent = tangent || (*flags & 2) != 0;
        if (inVertex) segmentGroup(code);
        if (code != 0) return;
        segment = 0;
        endVertex();
        inVertex = value == "VERTEX";
        odd = odd || (inVertex && seqend);
        seqend = seqend || !inVertex;
        vertexPoints = 0;
    }
    void endVertex() { odd = odd || (inVertex && vertexPoints != 1); }
};

// Reads the pairs of one stretch after its start pair, handing each to onPair;
// the pair that ends the stretch is left pending.
template <class F> void forEachInStretch(EntityKind kind, PairStream &stream, F &&onPair)
{
    while (stream.readInside()) {
        const Pair &pair = stream.current();
        if (isEndPair(kind, pair)) {
            stream.setPending();
            return;
        }
        onPair(pair);
    }
}

void keepPair(EntityTable &table, const Pair &pair)
{
    if (!table.keepLines) return;
    char *p = table.lines.extend(pair.code.size() + pair.value.size() + 4);
    // Empty lines may come as views without data, which memcpy must not see.
    if (!pair.code.empty()) std::memcpy(p, pair.code.data(), pair.code.size());
    p += pair.code.size();
    *p++ = '\r', *p++ = '\n';
    if (!pair.value.empty()) std::memcpy(p, pair.value.data(), pair.value.size());
    p += pair.value.size();
    *p++ = '\r', *p++ = '\n';
}

// Points of POLYLINE, LWPOLYLINE and LINE, in the point arena's open run.
struct PointSink {
    EntityTable &table;

    void append(std::string_view value)
    {
        if (auto v = parseDxfDecimal(value)) table.points.push(Tmypoi{*v, 0, 0});
    }
    // A y or z before the first point has nowhere to go and is dropped.
    void setY(std::string_view value)
    {
        if (table.points.openSize() == 0) return;
        if (auto v = parseDxfDecimal(value)) last().y = *v;
    }
    void setZ(std::string_view value)
    {
        if (table.points.openSize() == 0) return;
        if (auto v = parseDxfDecimal(value)) last().z = *v;
    }
    Tmypoi &last() { return table.points.openData()[table.points.openSize() - 1]; }
};

// Where an ARC or CIRCLE group goes among the working values, or -1.
int arcSlot(int code)
{
    constexpr int groups[6] = {10, 20, 30, 40, 50, 51}; // centre x, y, z, radius, start, end
    for (int i = 0; i < 6; ++i)
        if (groups[i] == code) return i;
    return -1;
}

void setIfReads(double &target, std::string_view value)
{
    if (auto v = parseDxfDecimal(value)) target = *v;
}

} // namespace

std::optional<EntityKind> startKind(const Pair &pair, bool curves)
{
    if (pair.codeKey != "0") return std::nullopt;
    if (auto kind = kindNamed(pair.valueKey)) return kind;
    if (!curves) return std::nullopt;
    if (pair.valueKey == "SPLINE") return EntityKind::Spline;
    if (pair.valueKey == "ELLIPSE") return EntityKind::Ellipse;
    return std::nullopt;
}

std::optional<EntityKind> kindNamed(std::string_view v)
{
    if (v == "POLYLINE") return EntityKind::Polyline;
    if (v == "LINE") return EntityKind::Line;
    if (v == "LWPOLYLINE") return EntityKind::LwPolyline;
    if (v == "ARC") return EntityKind::Arc;
    if (v == "CIRCLE") return EntityKind::Circle;
    return std::nullopt;
}

bool isEndPair(EntityKind kind, const Pair &pair)
{
    if (pair.codeKey != "0") return false;
    std::string_view v = pair.valueKey;
    // A POLYLINE holds its VERTEX and SEQEND entities, an INSERT part its ATTRIB and SEQEND.
    if (kind == EntityKind::Polyline) return v != "SEQEND" && v != "VERTEX";
    if (kind == EntityKind::Insert) return v != "SEQEND" && v != "ATTRIB";
    return true;
}

namespace {

// A SPLINE or ELLIPSE: its groups gathered, its ends and, where kept, its flattened points.
void captureCurve(EntityTable &table, tpoly &entry, EntityKind kind, PairStream &stream)
{
    SplineData spline;
    EllipseData ellipse;
    std::string layer;
    bool layerSeen = false;
    // Where the plan may turn it, its lines as the output would rewrite them.
    const bool checkLayout = kind == EntityKind::Spline && table.noteTurnLayouts;
    std::string raw = checkLayout ? "  0\r\nSPLINE\r\n" : "";
    forEachInStretch(kind, stream, [&](const Pair &pair) {
        keepPair(table, pair);
        if (checkLayout) {
            raw.append(pair.code).append("\r\n").append(pair.value).append("\r\n");
        }
        const int code = parseGroupCode(pair.codeKey);
        if (code == 8 && table.keepLayers && !layerSeen) {
            layer.assign(pair.valueKey);
            layerSeen = true;
        }
        if (kind == EntityKind::Spline)
            takeSplineGroup(spline, code, pair.valueKey);
        else
            takeEllipseGroup(ellipse, code, pair.valueKey);
    });
    if (table.keepLayers)
        entry.layer = table.layerNumber(layerSeen ? std::string_view(layer) : "0");
    const std::size_t codeSize = table.lines.openSize();
    entry.codeData = table.lines.close();
    entry.codeSize = codeSize;
    // A SPLINE whose groups the rewriting cannot turn keeps its direction.
    if (checkLayout) {
        std::string turned;
        // Nor does one whose ends, turned, would be evaluated anew: they would not be exact.
        entry.fixedLayout = !splineEndsExact(spline) ||
                            !turnEntityLines(raw, EntityKind::Spline, turnReversed, turned);
    }

    std::optional<CutEnds> ends;
    bool closed = false;
    if (kind == EntityKind::Spline) {
        ends = splineEnds(spline);
        closed = ends && splineClosed(spline, *ends);
    } else {
        ends = ellipseEnds(ellipse);
        closed = ellipseClosed(ellipse);
    }
    if (ends) {
        entry.reinx = ends->entry.x, entry.reiny = ends->entry.y, entry.reinz = ends->entry.z;
        const Tmypoi &exit = closed ? ends->entry : ends->exit;
        entry.rausx = exit.x, entry.rausy = exit.y, entry.rausz = exit.z;
    }
    entry.isclosed = entry.closedCut = closed;
    if (!table.keepPoints || !ends) {
        table.points.truncateOpen(0);
        entry.anzp = ends ? 2 : 0;
        return;
    }
    thread_local std::vector<Tmypoi> flat;
    if (kind == EntityKind::Spline)
        flattenSpline(spline, flat);
    else
        flattenEllipse(ellipse, flat);
    for (const Tmypoi &p : flat)
        table.points.push(p);
    entry.anzp = static_cast<std::int32_t>(flat.size());
    if (flat.empty())
        table.points.truncateOpen(0);
    else
        entry.psData = table.points.close();
}

} // namespace

void CaptureEntity(EntityTable &table, EntityKind kind, PairStream &stream)
{
    if (kind == EntityKind::Insert) {
        // Its points follow from its block once the blocks are ordered.
        tpoly &entry = table.polys.emplaceBack();
        entry.kind = kind;
        table.lines.open();
        keepPair(table, stream.current());
        std::string layer = "0";
        bool layerSeen = false, inAttrib = false;
        forEachInStretch(kind, stream, [&](const Pair &pair) {
            keepPair(table, pair);
            // The INSERT's own layer: an ATTRIB names one of its own.
            if (pair.codeKey == "0") inAttrib = true;
            if (pair.codeKey == "8" && !inAttrib && !layerSeen) {
                layer.assign(pair.valueKey);
                layerSeen = true;
            }
        });
        const std::size_t codeSize = table.lines.openSize();
        entry.codeData = table.lines.close();
        entry.codeSize = codeSize;
        if (table.keepLayers) entry.layer = table.layerNumber(layer);
        ++table.anzpoly;
        return;
    }
    if (kind == EntityKind::Spline || kind == EntityKind::Ellipse) {
        tpoly &entry = table.polys.emplaceBack();
        entry.kind = kind;
        table.lines.open();
        table.points.open();
        keepPair(table, stream.current());
        captureCurve(table, entry, kind, stream);
        ++table.anzpoly;
        return;
    }

    tpoly &entry = table.polys.emplaceBack();
    entry.kind = kind;
    table.lines.open();
    table.points.open();
    keepPair(table, stream.current());

    PointSink points{table};
    bool inVertex = false;
    double arc[6] = {0, 0, 0, 0, 0, 0}; // centre x, y, z, radius, start, end
    std::string layer;
    bool layerSeen = false;

    TurnLayout layout;
    forEachInStretch(kind, stream, [&](const Pair &pair) {
        keepPair(table, pair);
        int code = groupCode(pair.codeKey);
        if (table.noteTurnLayouts) {
            if (kind == EntityKind::Line)
                layout.line(code);
            else if (kind == EntityKind::LwPolyline)
                layout.lwPolyline(code);
            else if (kind == EntityKind::Polyline)
                layout.polyline(code, pair.valueKey);
        }
        // The entity's own layer: a VERTEX names one of its own.
        if (code == 8 && table.keepLayers && !layerSeen && !inVertex) {
            layer.assign(pair.valueKey);
            layerSeen = true;
        }
        switch (kind) {
        case EntityKind::Polyline:
            if (code == 0) {
                inVertex = pair.valueKey == "VERTEX";
            } else if (code == 70 && !inVertex) {
                if (auto flags = parseDxfInteger(pair.value)) {
                    entry.isclosed = entry.closedCut = (*flags & 1) != 0;
                    // Meshes, and spline-fit ones: their frame follows the curve's vertices,
                    // which neither a reversed nor a rotated VERTEX list keeps.
                    entry.fixedLayout = (*flags & (4 | 16 | 64)) != 0;
                }
            } else if (inVertex) {
                if (code == 10)
                    points.append(pair.value);
                else if (code == 20)
                    points.setY(pair.value);
                else if (code == 30)
                    points.setZ(pair.value);
            }
            break;
        case EntityKind::Line:
        case EntityKind::LwPolyline:
            if (code == 70 && kind == EntityKind::LwPolyline &&
                (table.closedLwPolylines || table.noteClosedCuts)) {
                if (auto flags = parseDxfInteger(pair.value)) {
                    entry.closedCut = (*flags & 1) != 0;
                    if (table.closedLwPolylines) entry.isclosed = entry.closedCut;
                }
            } else if (code == 10 || code == 11)
                points.append(pair.value);
            else if (code == 20 || code == 21)
                points.setY(pair.value);
            else if (code == 30 || code == 31)
                points.setZ(pair.value);
            break;
        case EntityKind::Arc:
        case EntityKind::Circle:
            if (int slot = arcSlot(code); slot >= 0) setIfReads(arc[slot], pair.value);
            break;
        case EntityKind::Spline:
        case EntityKind::Ellipse:
        case EntityKind::Insert:
            break; // captured on their own
        }
    });

    if (table.keepLayers)
        entry.layer = table.layerNumber(layerSeen ? std::string_view(layer) : "0");
    if (table.noteTurnLayouts) {
        layout.endVertex();
        if (kind == EntityKind::Line) layout.endLine();
        // A vertex whose x does not read is no point of the capture's; the rewriting moves it.
        if (kind == EntityKind::LwPolyline || kind == EntityKind::Polyline)
            layout.odd = layout.odd || layout.tens != static_cast<int>(table.points.openSize());
        // Tangents keep the direction: an open polyline with them is not reversed, a closed
        // one may still start elsewhere.
        entry.fixedLayout = entry.fixedLayout || layout.odd || (layout.tangent && !entry.isclosed);
    }
    const std::size_t codeSize = table.lines.openSize();
    entry.codeData = table.lines.close();
    entry.codeSize = codeSize;

    if (kind == EntityKind::Arc || kind == EntityKind::Circle) {
        ArcRecipe recipe;
        recipe.centre = {arc[0], arc[1], arc[2]};
        recipe.radius = arc[3];
        recipe.start = kind == EntityKind::Circle ? 0 : arc[4];
        recipe.end = kind == EntityKind::Circle ? 0 : arc[5];
        if (table.keepPoints) entry.psData = keepArcRecipe(table.points, recipe);
        entry.anzp = 11;
        Tmypoi first, last;
        arcEnds(recipe, first, last);
        entry.reinx = first.x, entry.reiny = first.y, entry.reinz = first.z;
        entry.rausx = last.x, entry.rausy = last.y, entry.rausz = last.z;
    } else {
        const std::size_t n = table.points.openSize();
        const Tmypoi *kept = table.points.openData();
        entry.anzp = static_cast<std::int32_t>(n);
        if (n > 0) {
            const Tmypoi &first = kept[0];
            entry.reinx = first.x, entry.reiny = first.y, entry.reinz = first.z;
            const Tmypoi &exit = entry.isclosed ? first : kept[n - 1];
            entry.rausx = exit.x, entry.rausy = exit.y, entry.rausz = exit.z;
        }
        const bool ends = kind == EntityKind::Line && n == 2 && !table.keepLinePoints;
        if (n > 0 && table.keepPoints && !ends) {
            entry.psData = table.points.close();
        } else {
            // Without points kept, the run is taken back and its room used again.
            table.points.truncateOpen(0);
        }
    }
    ++table.anzpoly;
}

void SkipEntity(EntityKind kind, PairStream &stream)
{
    forEachInStretch(kind, stream, [](const Pair &) {});
}
