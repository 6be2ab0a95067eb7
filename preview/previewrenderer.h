#pragma once

#include <QtCore/QSize>
#include <QtCore/QtGlobal>

class EntityTable;
class QFont;
class QPainter;
class QRect;
class QImage;
class QTransform;

struct PreviewOptions {
    long double zoom = 100;   // percent; while typing it may lie outside 1..10000
    bool oldOrder = false;    // "Zeige ursprüngliche Reihenfolge": table index + 1
    bool hideNumbers = false; // "Reihenfolge nicht zeigen": no labels at all
    // Travel moves as thin red lines, in the order of the ranks: from the start point
    // to the first entry point and from each exit point to the next entry point.
    bool travel = false;
    double startX = 0, startY = 0;
};

// Largest width or height previewSize() gives: what a QWidget accepts (QWIDGETSIZE_MAX).
inline constexpr int previewMaxSide = (1 << 24) - 1;
// Largest picture renderPreview() makes: 256 MB at one byte per pixel.
inline constexpr qint64 previewMaxImagePixels = qint64(1) << 28;

// Tahoma 11 px high, or DejaVu Sans where Tahoma is missing; the window's controls
// use it too. Needs a QGuiApplication.
QFont previewFont();

// The size W x H that the paint box must have for this table and zoom.
QSize previewSize(const EntityTable &table, long double zoom);

// Draws the preview for a surface of the given size, painting only `exposed`.
// The caller applies the resize-then-repaint rule with previewSize() first.
void drawPreview(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                 const QSize &surface, const QRect &exposed);

// What drawPreview() paints on a painter of `target` whose device transform is `toTarget`,
// without a clip, drawn in bands of the target's rows on several threads at once. A transform
// that scales is drawn in one piece, as bands would change its wide lines.
void drawPreviewInBands(QImage &target, const QTransform &toTarget, const EntityTable &table,
                        const PreviewOptions &options, const QSize &surface, const QRect &exposed);

// The whole picture as an image of previewSize(), drawn in bands; a null image when it
// cannot be made.
QImage renderPreview(const EntityTable &table, const PreviewOptions &options);

// The same pictures the plain way, every entity tested and drawn straight into the target
// format: the reference that tests compare the fast ones with.
void drawPreviewByScan(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                       const QSize &surface, const QRect &exposed);
QImage renderPreviewByScan(const EntityTable &table, const PreviewOptions &options);
