#pragma once

#include "entitytable.h"
#include "previewrenderer.h"

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <cstddef>
#include <utility>
#include <vector>

class QTransform;

// Tables, pictures and comparisons that the preview's tests share.

using Points = std::vector<std::pair<double, double>>;

// A colour the renderer never paints.
inline constexpr QRgb unpainted = 0xffff00ff;

tpoly &addPoly(EntityTable &t, const Points &pts, bool closed = false, int nr = -1);
void addArc(EntityTable &t, double cx, double cy, double r, double start, double end, int nr = -1);
PreviewOptions opts(long double zoom, bool oldOrder = false, bool hide = false);
PreviewOptions withTravel(PreviewOptions o);

// The picture at its own size, on a colour the renderer never paints.
QImage draw(const EntityTable &t, const PreviewOptions &o);
std::vector<QPoint> inked(const QImage &img);
bool isBlack(const QImage &img, int x, int y);

// Lines, arcs, circles and polylines at random on a width x height sheet, ranks shuffled.
EntityTable mixedTable(int count, double width, double height);
// A drawing of the generator's, sorted as the batch sorts it, with ranks and travel ends.
const EntityTable &generatedTable(std::size_t entities);

// The view of `exposed` on a painter moved there, as the window paints it.
QImage view(const EntityTable &t, const PreviewOptions &o, const QRect &exposed, bool byScan);
// What drawPreview() paints through a painter whose device transform is `toTarget`.
QImage directly(QSize size, QImage::Format format, const QTransform &toTarget, const EntityTable &t,
                const PreviewOptions &o, const QRect &exposed);
// Rows that differ, or -1 for another size or format; the rows' padding is left out.
int differingRows(const QImage &a, const QImage &b);
