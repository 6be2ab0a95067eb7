#pragma once

#include "entity.h"

#include <cstdint>
#include <string>
#include <string_view>

// Writes an entity's lines (whole pairs, each line ending in CR LF) turned as turn says
// (turnReversed, or k > 0 for a closed vertex list started at vertex k). Only the vertex
// data changes: a LINE swaps its 10/20/30 and 11/21/31 groups; an LWPOLYLINE reverses or
// rotates its vertices, a POLYLINE its VERTEX blocks, each whole with its handle. Reversed,
// each segment's bulge (42) and widths (40/41) go to the segment's other end, the bulge's
// sign turned and the widths swapped. False, out untouched, where the lines do not have
// the layout the turn needs; then they are written as they stand. An open SPLINE reversed
// takes its control points, weights and fit points in the other order, its knot vector
// mirrored about zero and its start and end tangents swapped and negated.
bool turnEntityLines(std::string_view lines, EntityKind kind, std::int32_t turn,
                     std::string &out);
