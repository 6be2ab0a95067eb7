/*
 * Checks how drawing coordinates become pixels: margins, the upward y axis, rounding, closing
 * sides and coordinates far beyond the surface. The tests draw a few lines with numbers hidden,
 * then probe single pixels or count the inked ones.
 */
#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(ViewMap, LineFromOriginHitsItsEndPixels)
{
    EntityTable t;
    addPoly(t, {{0, 0}, {100, 50}});
    // At zoom 100 a unit is one pixel and each side gets 10 more, so 100 x 50 becomes 120 x 70.
    // The origin lands on column 10, row 70 - 1 - 10 = 59.
    ASSERT_EQ(previewSize(t, 100), QSize(120, 70));

    const QImage img = draw(t, opts(100, false, true));
    const std::vector<QPoint> ink = inked(img);
    ASSERT_EQ(ink.size(), 101u) << "one pixel per column";
    for (QPoint p : ink) {
        EXPECT_TRUE(isBlack(img, p.x(), p.y()));
        EXPECT_GE(p.x(), 10);
        EXPECT_LE(p.x(), 110);
        // Half a pixel is allowed because odd offsets fall between rows: column 11 is ideally at
        // 58.5, so 58 and 59 both pass.
        EXPECT_LE(std::abs(p.y() - (59 - (p.x() - 10) / 2.0)), 0.5) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(isBlack(img, 10, 59));
    EXPECT_TRUE(isBlack(img, 110, 9));

    // The label "0" hangs down and right from the first point.
    const QImage labelled = draw(t, opts(100));
    int labelInk = 0;
    for (QPoint p : inked(labelled)) {
        // Pixels of the unlabelled line are skipped, which leaves only what the label added.
        if (isBlack(img, p.x(), p.y())) continue;
        ++labelInk;
        EXPECT_TRUE(p.x() >= 10 && p.x() < 20 && p.y() >= 59) << p.x() << "," << p.y();
    }
    EXPECT_GT(labelInk, 0);
}

TEST(ViewMap, MapsPixelsWithHalvesToEven)
{
    // With minX = 0 at zoom 50, x = 3 lies at 6.5 px and x = 5 at 7.5 px.
    EntityTable t;
    addPoly(t, {{0, 0}, {0, 40}});
    addPoly(t, {{3, 0}, {3, 40}});
    addPoly(t, {{5, 0}, {5, 40}});
    const QImage img = draw(t, opts(50, false, true));
    const int row = img.height() / 2;
    std::string columns;
    for (int x = 4; x <= 9; ++x)
        columns += isBlack(img, x, row) ? '#' : '.';
    // Halves go to the even neighbour: 6.5 to 6 and 7.5 to 8. Rounding halves up would ink 5, 7
    // and 8 instead.
    EXPECT_EQ(columns, ".##.#.") << "columns 5, 6 and 8";
}

TEST(ViewMap, ClosedFigureGetsItsClosingSide)
{
    const Points triangle = {{0, 0}, {100, 0}, {0, 100}};
    // The closing side runs down x = 0, pixel column 10 of the 120 x 120 surface.
    for (bool closed : {true, false}) {
        EntityTable t;
        addPoly(t, triangle, closed);
        const QImage img = draw(t, opts(100, false, true));
        ASSERT_EQ(img.size(), QSize(120, 120));
        EXPECT_EQ(isBlack(img, 10, 60), closed);
        EXPECT_TRUE(isBlack(img, 60, 109)) << "first side";
        EXPECT_TRUE(isBlack(img, 60, 59)) << "second side";
    }
}

TEST(ViewMap, FarEndKeepsTheLineDirection)
{
    // The far end lies beyond every clamp; near the start the line still climbs 1 in 2.
    EntityTable t;
    addPoly(t, {{0, 0}, {1e17, 5e16}});
    const QSize surface = previewSize(t, 100);
    ASSERT_EQ(surface, QSize(previewMaxSide, previewMaxSide));

    const QRect exposed(0, surface.height() - 200, 200, 200);
    QImage img(exposed.size(), QImage::Format_RGB32);
    img.fill(unpainted);
    QPainter painter(&img);
    painter.translate(-exposed.topLeft());
    drawPreview(painter, t, opts(100, false, true), surface, exposed);
    painter.end();

    const int startRow = 200 - 1 - 10;
    for (int x : {10, 50, 110, 199}) {
        // Integer division drops the half at odd offsets: x = 199 gives 189 - 94 = 95 for an ideal
        // 94.5, so the row above is accepted as well.
        const int y = startRow - (x - 10) / 2;
        EXPECT_TRUE(isBlack(img, x, y) || isBlack(img, x, y - 1)) << x;
    }
    EXPECT_EQ(inked(img).size(), 190u) << "one pixel per column from 10 to 199";
}

} // namespace
