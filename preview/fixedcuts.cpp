/*
 * Draws a job's cut curves as open polylines one pixel wide. Both entry points hand their own list
 * and colour to drawCuts(), which skips curves whose box misses the view.
 */
#include "fixedcuts.h"

#include "linebatch.h"

#include <QtGui/QPainter>

namespace preview {

namespace {

void drawCuts(QPainter &painter, const std::vector<FixedCut> &cuts, const CutJob &job,
              Qt::GlobalColor colour, const ViewFrame &frame)
{
    painter.setPen(QPen(colour, 1));
    LineBatch lines(painter, frame.area, frame.band, nullptr);
    // Without a window nothing is skipped and each curve with points is mapped.
    const std::optional<Extent> window = frame.window(0, 0);
    for (const FixedCut &c : cuts) {
        if (c.pointCount == 0) continue;
        const Tmypoi *pts = job.points.data() + c.firstPoint;
        if (window) {
            Extent box;
            box.add(pts, c.pointCount);
            if (window->misses(box)) continue;
        }
        // Each point is mapped once and its pixel starts the next line; a single point therefore
        // adds none.
        Pixel last = frame.toPixel(pts[0]);
        for (std::int32_t k = 1; k < c.pointCount; ++k) {
            const Pixel next = frame.toPixel(pts[k]);
            lines.add(last, next);
            last = next;
        }
    }
}

} // namespace

void drawFixedCuts(QPainter &painter, const CutJob &job, const ViewFrame &frame)
{
    drawCuts(painter, job.fixed, job, Qt::gray, frame);
}

void drawPartCuts(QPainter &painter, const CutJob &job, const ViewFrame &frame)
{
    drawCuts(painter, job.partCuts, job, Qt::black, frame);
}

} // namespace preview
