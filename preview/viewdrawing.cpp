/*
 * Draws one view in layers, each over the last: white ground, curves left in place, entities with
 * labels, travel moves. drawView() cuts the exposed area to the surface, builds the frame with its
 * mapping, and passes it to each layer. Entities come either from a band's prepared shares or from
 * the table, there through the index when it can be asked. Each layer's batches are flushed on
 * leaving its function, before the next layer changes the pen.
 */
#include "viewdrawing.h"

#include "arcpointcache.h"
#include "bandshares.h"
#include "entityindex.h"
#include "fixedcuts.h"
#include "labelwriter.h"
#include "linebatch.h"
#include "travelmoves.h"
#include "viewmap.h"

#include <QtGui/QPainter>

namespace preview {

namespace {

void preparePainters(QPainter &painter, const QRect &area, const SideLines *side)
{
    // Intersecting keeps the caller's own clip in force.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    if (side) {
        side->painter->setRenderHint(QPainter::Antialiasing, false);
        side->painter->setPen(QPen(Qt::black, 1));
    }
}

// The band's shares of every slice, in table order.
void drawPrepared(const PreparedBand &prepared, LineBatch &lines, LabelWriter &labels,
                  const QRect &shown)
{
    for (int c = 0; c < prepared.slices; ++c) {
        // Shares lie slice by slice, with one per band in each: with 4 bands, band 1 of slice 2 is
        // at 2 * 4 + 1 = 9.
        const BandShare &share = prepared.shares[std::size_t(c) * prepared.bands + prepared.band];
        lines.addCut(share.lines, false);
        lines.addCut(share.sideLines, true);
        for (const BandLabel &label : share.labels)
            labels.add(label.x, label.y, label.value, shown);
    }
}

void drawEntities(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                  const ViewFrame &frame, const ViewAids &aids)
{
    // The labels go out before the last of the lines, as they always have.
    LineBatch lines(painter, frame.area, frame.band, aids.side);
    // Declared after the line batch and so destroyed first, which is what puts the waiting labels
    // out before the last lines.
    LabelWriter labels(painter, aids.labels);
    if (aids.prepared) {
        drawPrepared(*aids.prepared, lines, labels, frame.shown);
        return;
    }
    // Drawing units an entity's box must reach to show, label included.
    const int labelW = options.hideNumbers ? 0 : labels.maxWidth();
    const int labelH = options.hideNumbers ? 0 : labels.height();
    // Widened by the largest label, so that an entity outside the view whose number reaches into
    // it is still drawn.
    const std::optional<Extent> window = frame.window(labelW, labelH);
    const ViewMap &toPixel = frame.toPixel;

    Tmypoi fresh[11];
    auto drawEntity = [&](std::int32_t i) {
        const tpoly &p = table.polys[i];
        Extent box;
        if (!entityBox(p, box)) return; // no points, so no label position either
        if (window && window->misses(box)) return;
        const Tmypoi *pts = drawnPoints(table, i, aids.arcs, fresh);
        const std::int32_t n = drawnCount(p);

        const Pixel first = toPixel(pts[0]);
        Pixel last = first;
        for (std::int32_t k = 1; k < n; ++k) {
            const Pixel next = toPixel(pts[k]);
            lines.add(last, next);
            last = next;
        }
        // The closing line runs back to the first point; a single point has nothing to close.
        if (p.isclosed && n > 1) lines.add(last, first);

        int x, y;
        if (!options.hideNumbers && labelCorner(first, x, y))
            labels.add(x, y, labelValue(options, table, i, p), frame.shown);
    };
    // Without an index, or with a window that is missing or holds NaN, every entity is visited in
    // table order.
    if (aids.index && window && !window->hasNaN()) {
        aids.index->forEachIn(*window, drawEntity);
        return;
    }
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        drawEntity(i);
}

} // namespace

void drawView(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
              const QSize &surface, const QRect &exposed, const ViewAids &aids)
{
    const QRect area = exposed & QRect(QPoint(0, 0), surface);
    if (area.isEmpty()) return;
    const QRect shown = aids.shown ? *aids.shown & area : area;
    if (shown.isEmpty()) return;
    // The band is set only when the caller named a part to show; without it, LineBatch leaves no
    // line out for missing a band.
    const ViewFrame frame{
        area, shown, aids.shown ? std::optional<QRect>(shown) : std::nullopt,
        ViewMap(aids.index ? aids.index->bounds() : tableBounds(table), options, surface)};

    painter.save();
    preparePainters(painter, area, aids.side);
    if (!table.job.points.empty()) {
        // The curves left in place, grey and unnumbered, under the sorted ones: on the target
        // itself, as the side image keeps only black and red.
        drawFixedCuts(painter, table.job, frame);
        drawPartCuts(painter, table.job, frame);
        // The fixed curves changed this painter's pen only, so the side painter still has its
        // black one.
        painter.setPen(QPen(Qt::black, 1));
    }
    drawEntities(painter, table, options, frame, aids);
    if (options.travel) drawTravel(painter, table, options, frame, aids.side, aids.moves);
    // Undoes clip, pen and hints on the main painter alone; the side painter keeps its last pen,
    // and preparePainters() sets it anew for the next view.
    painter.restore();
}

} // namespace preview
