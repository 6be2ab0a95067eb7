#include "joinpaths.h"

#include <algorithm>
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

// For every end (2 i + 0 the start of entry i as written, + 1 its end), the one other end
// within tolerance where exactly two meet; -1 elsewhere.
std::vector<std::int64_t> linksOf(const EntityTable &table, double tolerance)
{
    const auto n = static_cast<std::size_t>(table.anzpoly);
    std::vector<std::int64_t> link(2 * n, -1);
    // Cells wide against the tolerance: an end near no side of its cell looks in it alone.
    const double cell = tolerance > 0 ? 16 * tolerance : 1;
    // An end's cell; none for an end so far out that its cell is beyond the integers.
    auto cellOf = [&](const Tmypoi &q, std::int64_t &cx, std::int64_t &cy) {
        const double fx = std::floor(q.x / cell), fy = std::floor(q.y / cell);
        if (!(std::fabs(fx) < 0x1p62 && std::fabs(fy) < 0x1p62 && std::isfinite(q.z))) return false;
        cx = static_cast<std::int64_t>(fx), cy = static_cast<std::int64_t>(fy);
        return true;
    };
    auto keyOf = [](std::int64_t cx, std::int64_t cy) {
        return static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(cy);
    };
    // The ends sorted by their cells' keys, and where each key's run starts.
    struct EndCell {
        std::uint64_t key;
        std::int64_t end;
        bool operator<(const EndCell &o) const { return key != o.key ? key < o.key : end < o.end; }
    };
    std::vector<EndCell> ends;
    for (std::size_t i = 0; i < n; ++i) {
        const tpoly &p = table.polys[static_cast<std::int32_t>(i)];
        if (!isPiece(p)) continue;
        for (int e = 0; e < 2; ++e) {
            std::int64_t cx = 0, cy = 0;
            if (cellOf(endOf(p, e), cx, cy))
                ends.push_back({keyOf(cx, cy), static_cast<std::int64_t>(2 * i + static_cast<std::size_t>(e))});
        }
    }
    std::sort(ends.begin(), ends.end());
    std::unordered_map<std::uint64_t, std::size_t> runOf;
    runOf.reserve(ends.size());
    for (std::size_t k = 0; k < ends.size(); ++k)
        if (k == 0 || ends[k].key != ends[k - 1].key) runOf.emplace(ends[k].key, k);
    std::vector<std::int32_t> count(2 * n, 0);
    std::vector<std::int64_t> near;
    for (const EndCell &at : ends) {
        const auto end = static_cast<std::size_t>(at.end);
        const tpoly &p = table.polys[static_cast<std::int32_t>(end / 2)];
        const Tmypoi q = endOf(p, static_cast<int>(end % 2));
        std::int64_t cx = 0, cy = 0;
        cellOf(q, cx, cy);
        // Cells whose keys collide would give an end twice: each is counted once.
        near.clear();
        // The cells beside it where it lies within twice the tolerance of their side.
        const double margin = 2 * tolerance;
        const std::int64_t loX = q.x - margin < static_cast<double>(cx) * cell ? -1 : 0;
        const std::int64_t hiX = q.x + margin >= static_cast<double>(cx + 1) * cell ? 1 : 0;
        const std::int64_t loY = q.y - margin < static_cast<double>(cy) * cell ? -1 : 0;
        const std::int64_t hiY = q.y + margin >= static_cast<double>(cy + 1) * cell ? 1 : 0;
        for (std::int64_t dx = loX; dx <= hiX; ++dx)
            for (std::int64_t dy = loY; dy <= hiY; ++dy) {
                const std::uint64_t key = keyOf(cx + dx, cy + dy);
                const auto run = runOf.find(key);
                if (run == runOf.end()) continue;
                for (std::size_t k = run->second; k < ends.size() && ends[k].key == key; ++k)
                    near.push_back(ends[k].end);
            }
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (const std::int64_t other : near) {
            if (other == at.end) continue;
            const tpoly &o = table.polys[static_cast<std::int32_t>(other / 2)];
            if (o.layer != p.layer || !(distance(q, endOf(o, static_cast<int>(other % 2))) <= tolerance))
                continue;
            ++count[end];
            link[end] = other;
        }
    }
    for (std::size_t end = 0; end < 2 * n; ++end)
        if (count[end] != 1) link[end] = -1;
    // Where exactly two ends meet, each is the other's one end.
    for (std::size_t end = 0; end < 2 * n; ++end)
        if (link[end] >= 0 && link[static_cast<std::size_t>(link[end])] != static_cast<std::int64_t>(end))
            link[end] = -1;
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
                       bool shapes)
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
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const std::int32_t path = pathAt[static_cast<std::size_t>(i)];
        if (used[static_cast<std::size_t>(i)] && path < 0) continue; // a piece of an earlier path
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
        j.table.polys.emplaceBack() = entry;
        if (shapes) j.shapes.polys.emplaceBack() = shape;
        j.pathOf.push_back(path);
        j.source.push_back(i);
    }
    j.table.anzpoly = static_cast<std::int32_t>(j.pathOf.size());
    j.shapes.anzpoly = shapes ? j.table.anzpoly : 0;
    return j;
}

void expandPath(const EntityTable &table, const JoinedPath &path, std::int32_t turn,
                std::vector<std::int32_t> &order, std::vector<std::int32_t> &turnOf)
{
    std::vector<JoinedPath::Piece> pieces = path.pieces;
    if (turn == turnReversed) {
        std::reverse(pieces.begin(), pieces.end());
        for (JoinedPath::Piece &p : pieces)
            p.forward = !p.forward;
    } else if (turn > 0 && static_cast<std::size_t>(turn) < pieces.size()) {
        std::rotate(pieces.begin(), pieces.begin() + turn, pieces.end());
    }
    for (const JoinedPath::Piece &p : pieces) {
        order.push_back(p.entry);
        turnOf[static_cast<std::size_t>(p.entry)] = pieceTurn(table, p);
    }
}
