#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <thread>

namespace {

TEST(BandDrawing, ViewsInBandsMatchTheDirectDrawing)
{
    // The window's ways: a view moved to its place, into either format of a backing store, with
    // exposed parts that begin and end inside bands; at two device pixels a pixel Qt's wide
    // lines depend on the clip, so that such a view is drawn in one piece.
    const EntityTable &generated = generatedTable(20000);
    const EntityTable mixed = mixedTable(6000, 1500, 900);
    struct Case {
        const EntityTable *table;
        PreviewOptions options;
        QRect exposed;
        qreal scale;
        QImage::Format format;
    };
    const Case cases[] = {
        {&generated, opts(100), {1000, 500, 1000, 600}, 1, QImage::Format_RGB32},
        {&generated,
         withTravel(opts(100, true)),
         {1013, 487, 700, 433},
         1,
         QImage::Format_ARGB32_Premultiplied},
        {&generated, opts(250), {3000, 1700, 500, 300}, 2, QImage::Format_RGB32},
        {&mixed, opts(100), {0, 0, 1520, 920}, 1, QImage::Format_RGB32},
        {&mixed, opts(37, false, true), {-20, 7, 700, 333}, 2, QImage::Format_RGB32},
        {&mixed, withTravel(opts(250)), {1900, 1100, 640, 480}, 1, QImage::Format_RGB32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "zoom " << double(c.options.zoom) << " at " << c.exposed.x() << ","
                     << c.exposed.y() << " scale " << c.scale << " travel " << c.options.travel);
        // A device a little larger than the view, with the view away from its corner.
        const QTransform toTarget = QTransform::fromScale(c.scale, c.scale)
                                        .translate(-c.exposed.x() + 9, -c.exposed.y() + 5);
        const QSize size((c.exposed.size() + QSize(30, 20)) * c.scale);
        const QImage expected = directly(size, c.format, toTarget, *c.table, c.options, c.exposed);
        QImage banded(size, c.format);
        banded.fill(unpainted);
        drawPreviewInBands(banded, toTarget, *c.table, c.options,
                           previewSize(*c.table, c.options.zoom), c.exposed);
        EXPECT_EQ(differingRows(banded, expected), 0);
    }
}

TEST(BandDrawing, ViewsMovedByFractionsOfAPixelMatchTheDirectDrawing)
{
    // Off whole pixels the labels go out as glyph runs and no side image takes lines; Qt rounds
    // each line's ends itself, and the bands must not change which pixels that gives.
    const EntityTable mixed = mixedTable(6000, 1500, 900);
    const PreviewOptions options[] = {opts(100), withTravel(opts(250, true)),
                                      opts(37, false, true)};
    const QPointF shifts[] = {{0.5, 0.5}, {3.25, -0.75}, {-0.3, 2.6}};
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                      QImage::Format_Grayscale8, QImage::Format_RGB888};
    for (const PreviewOptions &o : options) {
        const QSize surface = previewSize(mixed, o.zoom);
        const QRect exposed(surface.width() / 3 + 1, surface.height() / 4 + 3, 640, 470);
        for (int k = 0; k < 4; ++k) {
            const QPointF shift = shifts[k % 3];
            const QImage::Format format = formats[k];
            SCOPED_TRACE(testing::Message() << "zoom " << double(o.zoom) << " shift " << shift.x()
                                            << "," << shift.y() << " format " << format);
            const QTransform toTarget = QTransform::fromTranslate(-exposed.x() + 6 + shift.x(),
                                                                  -exposed.y() + 4 + shift.y());
            const QSize size = exposed.size() + QSize(16, 12);
            const QImage expected = directly(size, format, toTarget, mixed, o, exposed);
            QImage banded(size, format);
            banded.fill(unpainted);
            drawPreviewInBands(banded, toTarget, mixed, o, surface, exposed);
            EXPECT_EQ(differingRows(banded, expected), 0);
        }
    }
}

TEST(BandDrawing, CallersAtOnceShareTheHelpersOrDrawAlone)
{
    // Whichever caller does not get the helpers draws on its own thread; both come out right.
    const EntityTable &t = generatedTable(20000);
    const PreviewOptions o = opts(100);
    const QImage expected = renderPreviewByScan(t, o);
    QImage pictures[2];
    std::thread other([&] { pictures[1] = renderPreview(t, o); });
    pictures[0] = renderPreview(t, o);
    other.join();
    for (const QImage &picture : pictures)
        EXPECT_EQ(differingRows(picture, expected), 0);
}

} // namespace
