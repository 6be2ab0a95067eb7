#pragma once

#include "entitytable.h"
#include "labelglyphs.h"
#include "previewrenderer.h"
#include "viewmap.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>

#include <algorithm>
#include <vector>

class QPainter;

namespace preview {

// Where a band writes its labels itself: an image of a format LabelStamps knows, the shift
// from the surface to it, and the rectangle its painter clips to.
struct LabelTarget {
    const LabelStamps *stamps;
    uchar *bits;
    qsizetype bytesPerLine;
    QPoint shift;
    QRect clip;
};

// The top left of the text cell of a label at an entity's first point; false when there is
// none: the point has no place, or it lies so far out that it cannot reach a 32-bit surface.
inline bool labelCorner(const Pixel &first, int &x, int &y)
{
    constexpr long double far = 1 << 30;
    if (!first.valid || !(std::fabs(first.x) < far && std::fabs(first.y) < far)) return false;
    // Whole numbers below 2^30: through double, without the x87's slow truncation.
    x = static_cast<int>(static_cast<double>(first.x));
    y = static_cast<int>(static_cast<double>(first.y));
    return true;
}

// The number entity i shows: its rank, or its place in the file with "Zeige ursprüngliche
// Reihenfolge", counted from 1.
// Counted among the entries drawn where they stand: the blocks' own entities count for none.
inline qint64 labelValue(const PreviewOptions &options, const EntityTable &table, std::int32_t i,
                         const tpoly &p)
{
    const qint64 place = options.oldOrder ? qint64(i) : qint64(p.nr);
    const std::vector<std::int32_t> &body = table.job.bodyEntries;
    if (body.empty()) return place + 1;
    return place - (std::lower_bound(body.begin(), body.end(), place) - body.begin()) + 1;
}

// Labels as batched glyph runs at the digits' plain advances: no text layout per label. With a
// target, the glyphs are stamped into it in the same order instead.
class LabelWriter {
public:
    LabelWriter(QPainter &painter, const LabelTarget *target);
    ~LabelWriter() { flush(); }

    int height() const { return face_.height; }
    int maxWidth() const { return face_.maxWidth; }

    // Text top-left corner at (x, y); `clip` is where drawing shows.
    void add(int x, int y, qint64 value, const QRect &clip);

    void flush();

private:
    QPainter &painter_;
    LabelFace face_;
    const LabelTarget *target_;
    QList<quint32> glyphs_;
    QList<QPointF> positions_;
};

} // namespace preview
