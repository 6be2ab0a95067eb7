/*
 * Entry points for the preview: its font, its size, drawing on a painter, and rendering to an
 * image. Each drawing call picks the aids, such as the entity index and the arc cache, and leaves
 * the work to drawView() or drawInBands(). The scan variants pass no index, so every entity is
 * tested, which makes them slower but independent of the index.
 */
#include "previewrenderer.h"

#include "arcpointcache.h"
#include "banddrawing.h"
#include "entityindex.h"
#include "viewdrawing.h"
#include "viewmap.h"

#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

using namespace preview;

QFont previewFont()
{
    // Looked up once, on the first call, and kept for the life of the process; a font that appears
    // later is not noticed.
    static const QString family = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        if (QFontDatabase::families().contains(tahoma)) return tahoma;
        // Wine's metric-compatible Tahoma, which fontconfig does not list.
        const QString wine = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        if (QFile::exists(wine)) {
            // If the file cannot be loaded the family list is empty, and the choice falls through
            // to DejaVu Sans.
            const int id = QFontDatabase::addApplicationFont(wine);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) return families.first();
        }
        return QStringLiteral("DejaVu Sans");
    }();
    QFont font(family);
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QSize previewSize(const EntityTable &table, long double zoom)
{
    const Bounds b = entityIndex(table).bounds();
    const long double z = saneZoom(zoom);
    // The origin lies 10 drawing units before the smallest coordinates: bounds from 0 to 100 make
    // an extent of 110 units, which sizeFrom() turns into pixels.
    const double ox = b.minX - 10, oy = b.minY - 10;
    return QSize(sizeFrom(static_cast<long double>(b.maxX) - ox, z),
                 sizeFrom(static_cast<long double>(b.maxY) - oy, z));
}

void drawPreview(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                 const QSize &surface, const QRect &exposed)
{
    ViewAids aids;
    aids.index = &entityIndex(table);
    aids.arcs = &arcCache();
    drawView(painter, table, options, surface, exposed, aids);
}

void drawPreviewByScan(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                       const QSize &surface, const QRect &exposed)
{
    ViewAids aids;
    aids.arcs = &arcCache();
    drawView(painter, table, options, surface, exposed, aids);
}

void drawPreviewInBands(QImage &target, const QTransform &toTarget, const EntityTable &table,
                        const PreviewOptions &options, const QSize &surface, const QRect &exposed)
{
    drawInBands(target, toTarget, table, options, surface, exposed, true);
}

namespace {

QImage renderWith(const EntityTable &table, const PreviewOptions &options, bool indexed)
{
    const QSize size = previewSize(table, options.zoom);
    // Widened before multiplying, as two int sides can overflow their product: 65536 by 65536 is
    // already 2^32. A picture of 16384 by 16384 is exactly at the limit and still made.
    if (size.isEmpty() || qint64(size.width()) * size.height() > previewMaxImagePixels) return {};
    // Black on white with grey text edges: one byte per pixel holds it all; the red
    // travel moves need colour. Drawn straight in that format: grey edges blended in 32 bits
    // and converted come out a level apart.
    QImage image(size, options.travel ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (image.isNull()) return {};
    if (indexed) {
        // Each arc is drawn about once, so caching its points would only cost memory.
        drawInBands(image, QTransform(), table, options, size, image.rect(), false);
        return image;
    }
    QPainter painter(&image);
    drawPreviewByScan(painter, table, options, size, image.rect());
    // Painting must be over before the image is handed to the caller.
    painter.end();
    return image;
}

} // namespace

QImage renderPreview(const EntityTable &table, const PreviewOptions &options)
{
    return renderWith(table, options, true);
}

QImage renderPreviewByScan(const EntityTable &table, const PreviewOptions &options)
{
    return renderWith(table, options, false);
}
