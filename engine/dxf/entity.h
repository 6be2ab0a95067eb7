#pragma once

#include <cstdint>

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
    // One of a block's own entities, in the BLOCKS section: ordered inside its block, cut only
    // where an INSERT places it, and not drawn where it stands.
    bool blockBody = false;
    std::int32_t layer = 0; // into EntityTable::layerNames, when the table keeps layers
};

// Where the machine leaves an entity: a closed one where it began.
inline Tmypoi cutExit(const tpoly &p)
{
    return p.closedCut ? Tmypoi{p.reinx, p.reiny, p.reinz} : Tmypoi{p.rausx, p.rausy, p.rausz};
}
