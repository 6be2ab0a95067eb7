#pragma once

#include <QtCore/QSize>

class EntityTable;
class QPainter;
class QRect;
class QImage;

struct PreviewOptions {
    long double zoom = 100;   // percent; while typing it may lie outside 1..10000
    bool oldOrder = false;    // "Zeige ursprüngliche Reihenfolge": table index + 1
    bool hideNumbers = false; // "Reihenfolge nicht zeigen": no labels at all
};

// The size W x H that the paint box must have for this table and zoom.
QSize previewSize(const EntityTable &table, long double zoom);

// Draws the preview for a surface of the given size, painting only `exposed`.
// The caller applies the resize-then-repaint rule with previewSize() first.
void drawPreview(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                 const QSize &surface, const QRect &exposed);

// The whole picture as an image of previewSize(); a null image when it cannot be made.
QImage renderPreview(const EntityTable &table, const PreviewOptions &options);
