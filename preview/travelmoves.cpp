/*
 * Works out the machine's travel moves and draws them in red. The entries are first put in rank
 * order, then forEachMachineMove() yields the moves from the start point on. They are either
 * gathered into a list that several bands can share, or drawn directly as they come.
 */
#include "travelmoves.h"

#include "linebatch.h"
#include "travel.h"

#include <QtGui/QPainter>

#include <cmath>

namespace preview {

std::vector<std::int32_t> entriesByRank(const EntityTable &table)
{
    // Slots start at -1 so that ranks nobody holds can be dropped afterwards. When two entries
    // share a rank the later one wins: ranks 2, 0, 0 fill the slots as 2, -1, 0 and leave entries
    // 2, 0.
    std::vector<std::int32_t> byRank(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        if (const std::int32_t nr = table.polys[i].nr; nr >= 0 && nr < table.anzpoly)
            byRank[static_cast<std::size_t>(nr)] = i;
    std::erase(byRank, -1);
    return byRank;
}

std::vector<Move> travelMoves(const EntityTable &table, const PreviewOptions &options)
{
    const std::vector<std::int32_t> byRank = entriesByRank(table);
    std::vector<Move> moves;
    moves.reserve(byRank.size() + table.job.fixed.size());
    // The machine's path: through the curves left in place too, each closed one left where
    // it began.
    forEachMachineMove(table, byRank, Tmypoi{options.startX, options.startY, 0},
                       [&](const Tmypoi &from, const Tmypoi &to) {
                           moves.push_back(Move{from.x, from.y, to.x, to.y});
                       });
    return moves;
}

void drawTravel(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                const ViewFrame &frame, const SideLines *side, const std::vector<Move> *moves)
{
    painter.setPen(QPen(Qt::red, 1));
    if (side) side->painter->setPen(QPen(Qt::red, 1));
    // Created after both pens turn red, as its lines go out in later flushes, the last one on
    // leaving this function.
    LineBatch hops(painter, frame.area, frame.band, side);
    const ViewMap &toPixel = frame.toPixel;
    if (!moves) {
        forEachMachineMove(
            table, entriesByRank(table), Tmypoi{options.startX, options.startY, 0},
            [&](const Tmypoi &from, const Tmypoi &to) { hops.add(toPixel(from), toPixel(to)); });
        return;
    }
    // A row window inside the clamp range keeps its side of every clamped end.
    const std::optional<Extent> rows = frame.window(0, 0);
    // A NaN or infinite edge fails these comparisons, which turns culling off and maps every move.
    const bool cull =
        rows && std::fabs(rows->minY) < coordLimit && std::fabs(rows->maxY) < coordLimit;
    for (const Move &m : *moves) {
        // A move with one end above and one below crosses the rows, so it is kept.
        if (cull && ((m.fromY < rows->minY && m.toY < rows->minY) ||
                     (m.fromY > rows->maxY && m.toY > rows->maxY)))
            continue;
        hops.add(toPixel(Tmypoi{m.fromX, m.fromY, 0}), toPixel(Tmypoi{m.toX, m.toY, 0}));
    }
}

} // namespace preview
