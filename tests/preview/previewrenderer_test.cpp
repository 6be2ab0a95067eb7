#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

TEST(PreviewFont, IsElevenPixelsHighAndTahomaWhereAvailable)
{
    const QFont font = previewFont();
    EXPECT_EQ(font.pixelSize(), 11);
    const QFontInfo info(font);
    if (QFile::exists("/usr/share/wine/fonts/tahoma.ttf"))
        EXPECT_EQ(info.family(), "Tahoma");
    else
        EXPECT_FALSE(info.family().isEmpty());
}

TEST(PreviewSize, EmptyTableSpansTwentyUnits)
{
    const EntityTable empty;
    const std::pair<long double, int> cases[] = {{100, 30}, {10, 12}, {10000, 2010}};
    for (auto [zoom, side] : cases)
        EXPECT_EQ(previewSize(empty, zoom), QSize(side, side)) << zoom;

    const QImage img = draw(empty, opts(100));
    EXPECT_TRUE(inked(img).empty()) << "the empty table draws a white surface";
}

TEST(PreviewSize, RoundsHalvesToEven)
{
    struct Case {
        Points pts;
        long double zoom;
        QSize size;
    };
    const Case cases[] = {
        // 50 % of 21 is 10.5, which rounds to 10.
        {{{0, 0}, {11, 0}}, 50, {20, 15}},
        // Bounds: 2.5 counts as 2 and 3.5 as 4.
        {{{2.5, 0}, {3.5, 0}}, 100, {22, 20}},
        {{{0, 2.5}, {0, 3.5}}, 100, {20, 22}},
        // -2.5 counts as -2.
        {{{-2.5, 0}, {0, 0}}, 100, {22, 20}},
        // z plays no part, and a lone far point moves the bounds.
        {{{1000, -500}}, 100, {20, 20}},
    };
    for (const Case &c : cases) {
        EntityTable t;
        addPoly(t, c.pts);
        EXPECT_EQ(previewSize(t, c.zoom), c.size)
            << c.pts.front().first << " zoom " << double(c.zoom);
    }
}

TEST(PreviewDraw, ExposedTilesAddUpToTheWholePicture)
{
    const EntityTable t = mixedTable(300, 200, 120);
    for (const PreviewOptions &o : {opts(250), opts(37, true)}) {
        const QImage whole = draw(t, o);
        QImage tiled(whole.size(), QImage::Format_RGB32);
        tiled.fill(unpainted);
        QPainter painter(&tiled);
        for (int y = 0; y < tiled.height(); y += 23)
            for (int x = 0; x < tiled.width(); x += 37)
                drawPreview(painter, t, o, tiled.size(), QRect(x, y, 37, 23));
        painter.end();
        EXPECT_TRUE(tiled == whole) << "zoom " << double(o.zoom);
    }
}

TEST(RenderPreview, MatchesTheDirectPictureInEveryMode)
{
    const EntityTable t = mixedTable(3000, 700, 400);
    PreviewOptions travel = opts(100);
    travel.travel = true;
    travel.startX = 50;
    travel.startY = -30;
    for (const PreviewOptions &o :
         {opts(100), opts(63, true), opts(100, false, true), travel, opts(0.5L)}) {
        SCOPED_TRACE(testing::Message() << "zoom " << double(o.zoom) << " old " << o.oldOrder
                                        << " hide " << o.hideNumbers << " travel " << o.travel);
        const QImage fast = renderPreview(t, o);
        ASSERT_FALSE(fast.isNull());
        EXPECT_EQ(differingRows(fast, renderPreviewByScan(t, o)), 0);
    }
}

TEST(RenderPreview, BandsOfTheGeneratorsDrawingsMatchThePlainPicture)
{
    // Labels overlap labels, lines and travel moves, and many entities reach into two bands.
    const EntityTable &t = generatedTable(20000);
    for (const PreviewOptions &o : {opts(100), opts(100, true), opts(100, false, true),
                                    withTravel(opts(100)), withTravel(opts(41, true)), opts(230)}) {
        SCOPED_TRACE(testing::Message() << "zoom " << double(o.zoom) << " old " << o.oldOrder
                                        << " hide " << o.hideNumbers << " travel " << o.travel);
        const QImage banded = renderPreview(t, o);
        ASSERT_FALSE(banded.isNull());
        EXPECT_EQ(differingRows(banded, renderPreviewByScan(t, o)), 0);
    }
}

TEST(PreviewClamps, ExtremeInputsStayBounded)
{
    const double big = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The black pixels of the 64 x 64 corner. The infinite circle's points clamp to the
    // corners of the largest range, so the surface spans all of it and the circle's side from
    // the lower left to the lower right corner runs along the bottom row.
    std::vector<QPoint> bottomRow, bottomRowAndDiagonal;
    for (int k = 0; k < 64; ++k) {
        bottomRow.emplace_back(k, 63);
        bottomRowAndDiagonal.emplace_back(k, 63);
        if (k > 0) bottomRowAndDiagonal.emplace_back(k, 63 - k);
    }
    struct Case {
        const char *name;
        Points pts;
        long double zoom;
        std::vector<QPoint> ink;
    };
    const Case cases[] = {
        // The line from the lowest to the highest corner climbs 1 in 1 from the origin.
        {"huge coordinates", {{-big, -big}, {big, big}}, 100, bottomRowAndDiagonal},
        {"infinite coordinates", {{-inf, 0}, {0, inf}, {5, 5}}, 100, bottomRow},
        // One point with a place draws no line, and the first point, without one, no label.
        {"NaN coordinates", {{nan, 1}, {2, nan}, {3, 3}, {nan, nan}}, 100, {}},
        {"beyond 64 bits", {{-1e19, 0}, {1e19, 1}}, 10000, bottomRow},
        {"huge zoom", {{0, 0}, {1, 1}}, 1e30L, bottomRow},
        {"infinite zoom",
         {{0, 0}, {1, 1}},
         std::numeric_limits<long double>::infinity(),
         bottomRow},
        // Zoom 0 puts every point on the origin's pixel of a 10 x 10 surface.
        {"NaN zoom", {{0, 0}, {1, 1}}, std::numeric_limits<long double>::quiet_NaN(), {{0, 9}}},
        {"zero zoom", {{0, 0}, {100, 100}}, 0, {{0, 9}}},
        // An empty surface, on which nothing is painted at all.
        {"negative zoom", {{0, 0}, {100, 100}}, -100, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EntityTable t;
        addPoly(t, c.pts, true, std::numeric_limits<std::int32_t>::max());
        addArc(t, c.pts.back().first, c.pts.back().second, inf, 0, 0);
        addArc(t, 1, 1, nan, 10, 20);

        const QSize size = previewSize(t, c.zoom);
        EXPECT_GE(size.width(), 0);
        EXPECT_GE(size.height(), 0);
        EXPECT_LE(size.width(), previewMaxSide);
        EXPECT_LE(size.height(), previewMaxSide);

        // The bottom-left corner of the surface, where the origin lies.
        const QRect exposed(0, std::max(0, size.height() - 64), 64, 64);
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(unpainted);
        QPainter painter(&img);
        painter.translate(-exposed.topLeft());
        drawPreview(painter, t, opts(c.zoom), size, exposed);
        painter.end();

        // Black on white inside the surface, nothing outside it.
        const QRect onSurface =
            QRect(QPoint(0, 0), size).translated(-exposed.topLeft()) & img.rect();
        std::vector<QPoint> ink;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QRgb pixel = img.pixel(x, y);
                if (!onSurface.contains(x, y)) {
                    EXPECT_EQ(pixel, unpainted) << x << "," << y;
                } else if (pixel != qRgb(255, 255, 255)) {
                    EXPECT_EQ(pixel, qRgb(0, 0, 0)) << x << "," << y;
                    ink.emplace_back(x, y);
                }
            }
        }
        auto byPosition = [](QPoint a, QPoint b) {
            return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
        };
        std::vector<QPoint> expected = c.ink;
        std::sort(expected.begin(), expected.end(), byPosition);
        std::sort(ink.begin(), ink.end(), byPosition);
        EXPECT_EQ(ink, expected);

        const QImage whole = renderPreview(t, opts(c.zoom));
        if (qint64(size.width()) * size.height() > previewMaxImagePixels || size.isEmpty())
            EXPECT_TRUE(whole.isNull());
        else
            EXPECT_EQ(whole.size(), size);
    }
}

TEST(RenderPreview, IsTheDrawnPictureAtItsSize)
{
    const EntityTable t = mixedTable(60, 150, 90);
    const PreviewOptions o = opts(120, true);
    const QImage image = renderPreview(t, o);
    ASSERT_EQ(image.size(), previewSize(t, 120));
    const QImage drawn = draw(t, o).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_TRUE(image == drawn);
}

} // namespace
