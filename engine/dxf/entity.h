#pragma once

#include <cstdint>

struct Tmypoi {
    double x = 0, y = 0, z = 0;
};

// The five sortable kinds, in the order their names are tested.
enum class EntityKind : std::uint8_t { Polyline, Line, LwPolyline, Arc, Circle };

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
    std::int32_t layer = 0; // into EntityTable::layerNames, when the table keeps layers
};

// Where the machine leaves an entity: a closed one where it began.
inline Tmypoi cutExit(const tpoly &p)
{
    return p.closedCut ? Tmypoi{p.reinx, p.reiny, p.reinz} : Tmypoi{p.rausx, p.rausy, p.rausz};
}
