#include "joinpaths.h"

#include "helperthread.h"
#include "largepages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace {

bool isPiece(const tpoly &p)
{
    // LINEs, ARCs and open polylines: a SPLINE, reversible under --curves, is no piece.
    return p.kind == EntityKind::Arc ||
           (canReverse(p) && (p.kind == EntityKind::Line || p.kind == EntityKind::LwPolyline ||
                              p.kind == EntityKind::Polyline));
}

Tmypoi endOf(const tpoly &p, int end)
{
    return end == 0 ? Tmypoi{p.reinx, p.reiny, p.reinz} : Tmypoi{p.rausx, p.rausy, p.rausz};
}

double distance(const Tmypoi &a, const Tmypoi &b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// An end's cell, in cells wide against the tolerance: an end near no side of its cell
// looks in it alone.
struct EndCells {
    double cell;
    explicit EndCells(double tolerance) : cell(tolerance > 0 ? 16 * tolerance : 1) {}
    // None for an end so far out that its cell is beyond the integers.
    bool cellOf(const Tmypoi &q, std::int64_t &cx, std::int64_t &cy) const
    {
        const double fx = std::floor(q.x / cell), fy = std::floor(q.y / cell);
        if (!(std::fabs(fx) < 0x1p62 && std::fabs(fy) < 0x1p62 && std::isfinite(q.z))) return false;
        cx = static_cast<std::int64_t>(fx), cy = static_cast<std::int64_t>(fy);
        return true;
    }
    static std::uint64_t keyOf(std::int64_t cx, std::int64_t cy)
    {
        return static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(cy);
    }
};

// Entries per part of the join's passes over the table.
constexpr std::size_t joinPart = 1 << 15;
constexpr std::uint32_t noSlot = ~std::uint32_t(0);

// The ends by their cells' keys, hashed into slots: the ends of slot s are
// ends[start[s] .. start[s + 1]), in no particular order.
struct EndSlots {
    int shift = 64;
    std::vector<std::uint32_t> start;
    BulkVector<std::int64_t> ends;
    BulkVector<std::uint64_t> keyOfEnd;
    BulkVector<std::uint32_t> slotOfEnd; // noSlot: no piece's end, or no cell
    std::uint32_t slotOf(std::uint64_t key) const
    {
        return shift >= 64 ? 0 : static_cast<std::uint32_t>((key * 0xD6E8FEB86659FD93ull) >> shift);
    }
};

EndSlots slotEnds(const EntityTable &table, const EndCells &cells)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    EndSlots s;
    std::size_t slots = 1;
    while (slots < 2 * n) {
        slots *= 2;
        --s.shift;
    }
    s.keyOfEnd.resize(2 * n);
    s.slotOfEnd.resize(2 * n);
    std::vector<std::atomic<std::uint32_t>> count(slots);
    forEachIndex(n, joinPart, [&](std::size_t i) {
        const tpoly &p = table.polys[static_cast<std::int32_t>(i)];
        for (std::size_t e = 0; e < 2; ++e) {
            std::int64_t cx = 0, cy = 0;
            const bool has = isPiece(p) && cells.cellOf(endOf(p, static_cast<int>(e)), cx, cy);
            const std::uint64_t key = EndCells::keyOf(cx, cy);
            s.keyOfEnd[2 * i + e] = key;
            s.slotOfEnd[2 * i + e] = has ? s.slotOf(key) : noSlot;
            if (has) count[s.slotOf(key)].fetch_add(1, std::memory_order_relaxed);
        }
    });
    s.start.resize(slots + 1);
    std::uint32_t at = 0;
    for (std::size_t k = 0; k < slots; ++k) {
        s.start[k] = at;
        at += count[k].load(std::memory_order_relaxed);
        count[k].store(s.start[k], std::memory_order_relaxed);
    }
    s.start[slots] = at;
    s.ends.resize(at);
    forEachIndex(2 * n, 2 * joinPart, [&](std::size_t end) {
        const std::uint32_t slot = s.slotOfEnd[end];
        if (slot != noSlot)
            s.ends[count[slot].fetch_add(1, std::memory_order_relaxed)] = static_cast<std::int64_t>(end);
    });
    return s;
}

// For every end (2 i + 0 the start of entry i as written, + 1 its end), the one other end
// within tolerance where exactly two meet; -1 elsewhere. Which end a slot lists first
// does not matter: an end links only where it finds one other.
std::vector<std::int64_t> linksOf(const EntityTable &table, double tolerance)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    std::vector<std::int64_t> link(2 * n, -1);
    const EndCells cells(tolerance);
    const EndSlots s = slotEnds(table, cells);
    // The cells beside an end where it lies within twice the tolerance of their side.
    const double margin = 2 * tolerance, cell = cells.cell;
    forEachIndex(2 * n, 2 * joinPart, [&](std::size_t end) {
        if (s.slotOfEnd[end] == noSlot) return;
        const tpoly &p = table.polys[static_cast<std::int32_t>(end / 2)];
        const Tmypoi q = endOf(p, static_cast<int>(end % 2));
        std::int64_t cx = 0, cy = 0;
        cells.cellOf(q, cx, cy);
        const std::int64_t loX = q.x - margin < static_cast<double>(cx) * cell ? -1 : 0;
        const std::int64_t hiX = q.x + margin >= static_cast<double>(cx + 1) * cell ? 1 : 0;
        const std::int64_t loY = q.y - margin < static_cast<double>(cy) * cell ? -1 : 0;
        const std::int64_t hiY = q.y + margin >= static_cast<double>(cy + 1) * cell ? 1 : 0;
        // Cells whose keys collide would give an end twice: each key is looked up once.
        std::uint64_t keys[9];
        int keyCount = 0;
        for (std::int64_t dx = loX; dx <= hiX; ++dx)
            for (std::int64_t dy = loY; dy <= hiY; ++dy) {
                const std::uint64_t key = EndCells::keyOf(cx + dx, cy + dy);
                if (std::find(keys, keys + keyCount, key) == keys + keyCount) keys[keyCount++] = key;
            }
        std::int32_t count = 0;
        std::int64_t found = -1;
        for (int k = 0; k < keyCount; ++k) {
            const std::uint32_t slot = s.slotOf(keys[k]);
            for (std::uint32_t at = s.start[slot]; at < s.start[slot + 1]; ++at) {
                const std::int64_t other = s.ends[at];
                if (other == static_cast<std::int64_t>(end) ||
                    s.keyOfEnd[static_cast<std::size_t>(other)] != keys[k])
                    continue;
                const tpoly &o = table.polys[static_cast<std::int32_t>(other / 2)];
                if (o.layer != p.layer || !(distance(q, endOf(o, static_cast<int>(other % 2))) <= tolerance))
                    continue;
                ++count;
                found = other;
            }
        }
        if (count == 1) link[end] = found;
    });
    // Where exactly two ends meet, each is the other's one end.
    std::vector<char> mutual(2 * n);
    forEachIndex(2 * n, 2 * joinPart, [&](std::size_t end) {
        mutual[end] = link[end] >= 0 && link[static_cast<std::size_t>(link[end])] == static_cast<std::int64_t>(end);
    });
    forEachIndex(2 * n, 2 * joinPart, [&](std::size_t end) {
        if (!mutual[end]) link[end] = -1;
    });
    return link;
}

// The path through entry s: its pieces from one end to the other, or round the outline
// from s as written.
JoinedPath walk(const EntityTable &table, const std::vector<std::int64_t> &link,
                std::vector<char> &used, std::int32_t s)
{
    JoinedPath path;
    // Back from s's start to where the path begins, or round to s again.
    std::int64_t leave = 2 * static_cast<std::int64_t>(s); // the end by which the walk leaves
    std::int64_t beginEnd = 2 * static_cast<std::int64_t>(s); // the far end of the first piece
    for (;;) {
        const std::int64_t next = link[static_cast<std::size_t>(leave)];
        if (next < 0) break;
        if (next / 2 == s) {
            path.outline = true;
            break;
        }
        beginEnd = next ^ 1;
        leave = next ^ 1;
        if (static_cast<std::size_t>(next / 2) >= used.size() || used[static_cast<std::size_t>(next / 2)]) break;
    }
    std::int64_t enter = path.outline ? 2 * static_cast<std::int64_t>(s) : beginEnd;
    for (;;) {
        const auto piece = static_cast<std::int32_t>(enter / 2);
        if (used[static_cast<std::size_t>(piece)]) break;
        used[static_cast<std::size_t>(piece)] = 1;
        path.pieces.push_back({piece, enter % 2 == 0});
        path.hasArcs = path.hasArcs || table.polys[piece].kind == EntityKind::Arc;
        const std::int64_t next = link[static_cast<std::size_t>(enter ^ 1)];
        if (next < 0) break;
        enter = next;
    }
    // The way most ARCs run; on a tie, the way the first piece in the file runs.
    int arcs = 0;
    for (const JoinedPath::Piece &p : path.pieces)
        if (table.polys[p.entry].kind == EntityKind::Arc) arcs += p.forward ? 1 : -1;
    const auto first = std::min_element(path.pieces.begin(), path.pieces.end(),
                                        [](const auto &a, const auto &b) { return a.entry < b.entry; });
    const bool turn = arcs < 0 || (arcs == 0 && !first->forward);
    if (turn) {
        std::reverse(path.pieces.begin(), path.pieces.end());
        for (JoinedPath::Piece &p : path.pieces)
            p.forward = !p.forward;
    }
    // An outline starts at its first piece in the file.
    if (path.outline) {
        const auto at = std::min_element(path.pieces.begin(), path.pieces.end(),
                                         [](const auto &a, const auto &b) { return a.entry < b.entry; });
        std::rotate(path.pieces.begin(), at, path.pieces.end());
    }
    return path;
}

// A piece as the path cuts it: reversed where it runs against the path, an ARC never.
std::int32_t pieceTurn(const EntityTable &table, const JoinedPath::Piece &p)
{
    return p.forward || table.polys[p.entry].kind == EntityKind::Arc ? turnAsWritten : turnReversed;
}

tpoly cutAs(const EntityTable &table, const JoinedPath::Piece &p)
{
    tpoly q = table.polys[p.entry];
    turnEnds(q, pieceTurn(table, p));
    return q;
}

} // namespace

JoinedTable joinPieces(const EntityTable &table, double tolerance, bool looseReverse,
                       bool shapes, bool whole)
{
    JoinedTable j;
    const std::vector<std::int64_t> link = linksOf(table, tolerance);
    std::vector<char> used(static_cast<std::size_t>(table.anzpoly), 0);
    std::vector<std::int32_t> pathAt(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        if (used[static_cast<std::size_t>(i)]) continue;
        const bool linked = link[2 * static_cast<std::size_t>(i)] >= 0 ||
                            link[2 * static_cast<std::size_t>(i) + 1] >= 0;
        if (!linked) continue;
        JoinedPath path = walk(table, link, used, i);
        pathAt[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(j.paths.size());
        j.paths.push_back(std::move(path));
    }
    // The points first, so that the entries can point into them.
    std::vector<std::size_t> jointAt, outlineAt;
    for (const JoinedPath &path : j.paths) {
        jointAt.push_back(j.joints.size());
        outlineAt.push_back(j.outlines.size());
        if (path.outline) {
            for (const JoinedPath::Piece &p : path.pieces) {
                const tpoly q = cutAs(table, p);
                j.joints.push_back({q.reinx, q.reiny, q.reinz});
            }
            // Started at joint k, it leaves where piece k - 1 ends as cut.
            const std::size_t n = path.pieces.size();
            for (std::size_t k = 0; k < n; ++k) {
                const tpoly q = cutAs(table, path.pieces[(k + n - 1) % n]);
                j.joints.push_back({q.rausx, q.rausy, q.rausz});
            }
        }
        for (const JoinedPath::Piece &p : path.pieces) {
            if (!shapes) break;
            const PointList pts = table.ps(p.entry);
            const std::size_t from = j.outlines.size();
            for (const Tmypoi &q : pts)
                j.outlines.push_back(q);
            if (!p.forward) std::reverse(j.outlines.begin() + static_cast<std::ptrdiff_t>(from), j.outlines.end());
        }
    }
    j.table.layerNames = table.layerNames;
    j.table.layerTable = table.layerTable;
    // Where each kept entry goes: a path at its first piece, the other pieces not at all.
    const auto n = static_cast<std::size_t>(table.anzpoly);
    std::vector<std::int32_t> placeOf(n + 1);
    placeOf[0] = 0;
    for (std::size_t i = 0; i < n; ++i)
        placeOf[i + 1] = placeOf[i] + (used[i] && pathAt[i] < 0 ? 0 : 1);
    const auto kept = static_cast<std::size_t>(placeOf[n]);
    if (whole) j.table.polys.growTo(kept);
    if (shapes) j.shapes.polys.growTo(kept);
    j.pathOf.resize(kept);
    j.source.resize(kept);
    j.pathEntries.resize(j.paths.size());
    // Each entry on its own, on every core: the copies' pages fault in where they are written.
    forEachIndex(n, joinPart, [&](std::size_t at) {
        const auto i = static_cast<std::int32_t>(at);
        const std::int32_t path = pathAt[at];
        if (used[at] && path < 0) return; // a piece of an earlier path
        tpoly entry = table.polys[i];
        tpoly shape = entry;
        if (path < 0) {
            // Without --reverse, an entry outside the paths keeps its direction.
            if (!looseReverse && canReverse(entry)) entry.fixedLayout = shape.fixedLayout = true;
        } else {
            const JoinedPath &p = j.paths[static_cast<std::size_t>(path)];
            const tpoly first = cutAs(table, p.pieces.front()), last = cutAs(table, p.pieces.back());
            entry.kind = shape.kind = EntityKind::LwPolyline;
            entry.reinx = first.reinx, entry.reiny = first.reiny, entry.reinz = first.reinz;
            entry.rausx = last.rausx, entry.rausy = last.rausy, entry.rausz = last.rausz;
            entry.isclosed = entry.closedCut = shape.isclosed = shape.closedCut = p.outline;
            // An open path with ARCs runs only its own way.
            entry.fixedLayout = shape.fixedLayout = !p.outline && p.hasArcs;
            const std::size_t k = static_cast<std::size_t>(path);
            entry.psData = p.outline ? j.joints.data() + jointAt[k] : nullptr;
            entry.anzp = p.outline ? static_cast<std::int32_t>(p.pieces.size()) : 2;
            // An outline leaves where the piece before its start ends: off its start where
            // that is an ARC cut against the path, or where the ends meet only within the
            // tolerance. Its exits lie beside its joints, one for each start.
            entry.rotationExits = p.outline;
            entry.closedCut = false;
            const std::size_t end = k + 1 < outlineAt.size() ? outlineAt[k + 1] : j.outlines.size();
            shape.psData = j.outlines.data() + outlineAt[k];
            shape.anzp = static_cast<std::int32_t>(end - outlineAt[k]);
            shape.reinx = entry.reinx, shape.reiny = entry.reiny, shape.reinz = entry.reinz;
            shape.rausx = entry.rausx, shape.rausy = entry.rausy, shape.rausz = entry.rausz;
        }
        const auto k = static_cast<std::size_t>(placeOf[at]);
        if (path >= 0) j.pathEntries[static_cast<std::size_t>(path)] = entry;
        if (whole) j.table.polys[k] = entry;
        if (shapes) j.shapes.polys[k] = shape;
        j.pathOf[k] = path;
        j.source[k] = i;
    });
    j.table.anzpoly = whole ? static_cast<std::int32_t>(kept) : 0;
    j.shapes.anzpoly = shapes ? static_cast<std::int32_t>(kept) : 0;
    return j;
}

void cutPieces(const EntityTable &table, const JoinedPath &path, std::int32_t turn,
               std::vector<std::pair<std::int32_t, std::int32_t>> &pieces)
{
    pieces.clear();
    const std::size_t n = path.pieces.size();
    // Reversed from its last piece back, or rotated to start at piece `turn`.
    const bool back = turn == turnReversed;
    const std::size_t first = turn > 0 && static_cast<std::size_t>(turn) < n ? static_cast<std::size_t>(turn) : 0;
    for (std::size_t k = 0; k < n; ++k) {
        JoinedPath::Piece p = back ? path.pieces[n - 1 - k] : path.pieces[(first + k) % n];
        if (back) p.forward = !p.forward;
        pieces.emplace_back(p.entry, pieceTurn(table, p));
    }
}

void expandPath(const EntityTable &table, const JoinedPath &path, std::int32_t turn,
                std::vector<std::int32_t> &order, std::vector<std::int32_t> &turnOf)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
    cutPieces(table, path, turn, pieces);
    for (const auto &[entry, pieceTurnOf] : pieces) {
        order.push_back(entry);
        turnOf[static_cast<std::size_t>(entry)] = pieceTurnOf;
    }
}
