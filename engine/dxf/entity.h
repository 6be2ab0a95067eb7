#pragma once

#include <cstdint>
#include <utility>

struct Tmypoi {
    double x = 0, y = 0, z = 0;
};

// The five sortable kinds, in the order their names are tested; SPLINE and ELLIPSE are
// sorted only where the run asks for the curves, an INSERT only as a part placed whole.
enum class EntityKind : std::uint8_t {
    Polyline,
    Line,
    LwPolyline,
    Arc,
    Circle,
    Spline,
    Ellipse,
    Insert
};

// One captured entity. Its points and lines live in the table's arenas.
struct tpoly {
    double rausx = 0, rausy = 0, rausz = 0; // exit point
    double reinx = 0, reiny = 0, reinz = 0; // entry point
    const char *codeData = nullptr;         // the entity's lines, each ending in CR LF
    std::uint64_t codeSize = 0;
    const Tmypoi *psData = nullptr; // points; for ARC and CIRCLE the two-point recipe
    std::int32_t anzp = 0;
    std::int32_t nr = -1;
    bool isclosed = false;
    EntityKind kind = EntityKind::Line;
    // Closed as the machine cuts it, whatever the ordering's rule: it ends at its entry.
    bool closedCut = false;
    // Never turned by the output: a POLYLINE mesh or polyface mesh (group 70 bit 16 or 64), a
    // spline-fit POLYLINE (bit 4), an open POLYLINE with curve-fit tangents, or vertex data
    // laid out otherwise than the rewriting of a turned entity keeps to.
    bool fixedLayout : 1 = false;
    // One of a block's own entities, in the BLOCKS section: ordered inside its block, cut only
    // where an INSERT places it, and not drawn where it stands.
    bool blockBody : 1 = false;
    // psData holds, after its anzp points, where the machine leaves it when started at each:
    // a joined outline leaves where the piece before its start ends, not always at the start.
    bool rotationExits : 1 = false;
    std::int32_t layer = 0; // into EntityTable::layerNames, when the table keeps layers
};

// Whether the entity may be cut from either end: a LINE, an open POLYLINE or LWPOLYLINE, or
// an open SPLINE.
inline bool canReverse(const tpoly &p)
{
    if (p.kind == EntityKind::Line) return p.anzp == 2 && !p.fixedLayout;
    if (p.kind == EntityKind::Spline) return !p.isclosed && p.anzp >= 2 && !p.fixedLayout;
    return (p.kind == EntityKind::Polyline || p.kind == EntityKind::LwPolyline) && !p.isclosed &&
           !p.fixedLayout && p.anzp >= 2;
}

// Whether the entity is a closed POLYLINE or LWPOLYLINE that may start at any vertex.
inline bool canRotate(const tpoly &p)
{
    return (p.kind == EntityKind::Polyline || p.kind == EntityKind::LwPolyline) && p.isclosed &&
           !p.fixedLayout && p.anzp >= 2;
}

// How an entity is written: as it stands, with its points in the other order, or, for
// k > 0, its closed vertex list started at vertex k.
constexpr std::int32_t turnAsWritten = 0, turnReversed = -1;

// Gives p, as written, the entry and exit it has when cut with the turn given; a rotated
// entity needs its points.
inline void turnEnds(tpoly &p, std::int32_t turn)
{
    if (turn == turnReversed) {
        std::swap(p.reinx, p.rausx), std::swap(p.reiny, p.rausy), std::swap(p.reinz, p.rausz);
    } else if (turn > 0 && p.psData && turn < p.anzp) {
        const Tmypoi &v = p.psData[turn];
        const Tmypoi &w = p.rotationExits ? p.psData[p.anzp + turn] : v;
        p.reinx = v.x, p.reiny = v.y, p.reinz = v.z;
        p.rausx = w.x, p.rausy = w.y, p.rausz = w.z;
    }
}

// The inverse: p, turned, gets back the entry and exit it has as written.
inline void unturnEnds(tpoly &p, std::int32_t turn)
{
    if (turn == turnReversed) {
        turnEnds(p, turn);
    } else if (turn > 0 && p.psData) {
        const Tmypoi &v = p.psData[0];
        const Tmypoi &w = p.rotationExits ? p.psData[p.anzp] : v;
        p.reinx = v.x, p.reiny = v.y, p.reinz = v.z;
        p.rausx = w.x, p.rausy = w.y, p.rausz = w.z;
    }
}

// Where the machine leaves an entity: a closed one where it began.
inline Tmypoi cutExit(const tpoly &p)
{
    return p.closedCut ? Tmypoi{p.reinx, p.reiny, p.reinz} : Tmypoi{p.rausx, p.rausy, p.rausz};
}
