#include "fixedcuts.h"

#include "linebatch.h"

#include <QtGui/QPainter>

namespace preview {

void drawFixedCuts(QPainter &painter, const CutJob &job, const ViewFrame &frame)
{
    painter.setPen(QPen(Qt::gray, 1));
    LineBatch lines(painter, frame.area, frame.band, nullptr);
    const std::optional<Extent> window = frame.window(0, 0);
    for (const FixedCut &c : job.fixed) {
        if (c.pointCount == 0) continue;
        const Tmypoi *pts = job.points.data() + c.firstPoint;
        if (window) {
            Extent box;
            box.add(pts, c.pointCount);
            if (window->misses(box)) continue;
        }
        Pixel last = frame.toPixel(pts[0]);
        for (std::int32_t k = 1; k < c.pointCount; ++k) {
            const Pixel next = frame.toPixel(pts[k]);
            lines.add(last, next);
            last = next;
        }
    }
}

} // namespace preview
