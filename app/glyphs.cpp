/*
 * Paints the sort button's glyph and the program icon with QPainter instead of loading image
 * files. Both use drawChecks, which works on an 18-unit grid; the callers scale the painter first,
 * so the same coordinates serve any pixel size.
 */
#include "glyphs.h"

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

namespace {

// One check mark on an 18-unit grid, its short arm starting at (x, y).
QPainterPath checkMark(double x, double y)
{
    QPainterPath p;
    p.moveTo(x, y);
    p.lineTo(x + 3.5, y + 3.5);
    p.lineTo(x + 10, y - 4);
    return p;
}

void drawChecks(QPainter &p, const QColor &fill, const QColor &edge, QPointF offset)
{
    for (QPointF origin : {QPointF(1.5, 8.5), QPointF(6.5, 10.5)}) {
        QPainterPath mark = checkMark(origin.x() + offset.x(), origin.y() + offset.y());
        // The wide stroke goes first and the narrow one over it: 3.6 against 2.0 units leaves a
        // rim of 0.8 on either side. Finishing one mark before the next lets the second overlap
        // the first cleanly.
        p.setPen(QPen(edge, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(mark);
        p.setPen(QPen(fill, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(mark);
    }
}

} // namespace

QPixmap sortGlyph(bool enabled, int size, double devicePixelRatio)
{
    // Allocated in device pixels: size 18 at ratio 2 gives 36 × 36. With the ratio set on the
    // pixmap, the painter still counts 18 units, so the scale below leaves the ratio out.
    QPixmap pixmap(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 18.0, size / 18.0);
    if (enabled) {
        drawChecks(p, QColor(0x2e, 0xb8, 0x2e), QColor(0x00, 0x66, 0x00), {0, 0});
    } else {
        // The white copy, one unit down and right, must come first; the grey marks then cover it
        // except for a light edge, which looks embossed.
        drawChecks(p, Qt::white, Qt::white, {1, 1});
        drawChecks(p, QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), {0, 0});
    }
    return pixmap;
}

QIcon sortButtonIcon()
{
    QIcon icon;
    for (double ratio : {1.0, 2.0}) {
        icon.addPixmap(sortGlyph(true, 18, ratio), QIcon::Normal);
        icon.addPixmap(sortGlyph(false, 18, ratio), QIcon::Disabled);
    }
    return icon;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        // The same picture as strivane.svg.
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(8, 4, 48, 56), 4, 4);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(
            QPolygonF({QPointF(16, 14), QPointF(30, 14), QPointF(24, 24), QPointF(46, 20)}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x30, 0x30));
        for (QPointF dot : {QPointF(16, 14), QPointF(30, 14), QPointF(24, 24), QPointF(46, 20)})
            p.drawEllipse(dot, 3, 3);
        // Adds to the 64-unit scale above: the first mark's start (1.5, 8.5) lands at (15.3, 40.7)
        // on the sheet.
        p.translate(12, 22);
        p.scale(2.2, 2.2);
        drawChecks(p, QColor(0x2e, 0xb8, 0x2e), QColor(0x00, 0x66, 0x00), {0, 0});
        // The painter is still in scope here, so it is ended before the icon takes the pixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
