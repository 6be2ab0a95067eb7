#pragma once

#include "entity.h"

#include <cstdint>
#include <string_view>

// An INSERT as its groups give it: block name (2), insertion point (10/20/30), scale
// (41/42/43), rotation in degrees (50), columns and rows (70/71) with their spacing
// (44/45), and extrusion (210/220/230).
struct InsertData {
    std::string_view name;
    Tmypoi at;
    double sx = 1, sy = 1, sz = 1, rotation = 0;
    std::int32_t columns = 1, rows = 1;
    double columnSpacing = 0, rowSpacing = 0;
    Tmypoi extrusion{0, 0, 1};
};

// An extrusion direction of unit length, in extended precision; (0, 0, 1) for one of no or
// no finite length.
struct UnitNormal {
    long double x = 0, y = 0, z = 1;
};
UnitNormal unitExtrusion(const Tmypoi &extrusion);

// An affine map of the drawing's space, a 3 x 4 matrix in extended precision.
class Placement {
public:
    Placement(); // the identity
    Tmypoi apply(const Tmypoi &p) const;
    // This placement after `inner`: first inner, then this.
    Placement after(const Placement &inner) const;

    // What one copy of an INSERT's grid does to a point of its block whose base point is
    // `base`: to the base, scaled, rotated, moved by its grid place and its insertion point,
    // all in the INSERT's own coordinates, then into the drawing's through its extrusion.
    static Placement ofInsert(const InsertData &insert, const Tmypoi &base, std::int32_t row,
                              std::int32_t column);

private:
    long double m_[3][4];
};
