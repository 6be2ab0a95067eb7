#pragma once

#include "entitytable.h"
#include "previewrenderer.h"

#include <cstdint>
#include <vector>

class QPainter;

namespace preview {

struct SideLines;
struct ViewFrame;

// A travel move's ends in drawing units.
struct Move {
    double fromX, fromY, toX, toY;
};

// The table's entries in rank order; ranks outside the table are left out.
std::vector<std::int32_t> entriesByRank(const EntityTable &table);

// The moves in the order they are drawn, gathered once for all the bands of a picture: each
// band then reads them in a row instead of looking every entry up in rank order.
std::vector<Move> travelMoves(const EntityTable &table, const PreviewOptions &options);

// The travel moves in red, over everything else. With `moves`, those whose ends both lie above
// or both below the view's rows are left out before they are mapped; without, they are
// gathered from the table.
void drawTravel(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                const ViewFrame &frame, const SideLines *side, const std::vector<Move> *moves);

} // namespace preview
