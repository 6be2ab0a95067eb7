#include "entitytable.h"
#include "labelglyphs.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTransform>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TEST(LabelWriter, SinglePointDrawsOnlyItsLabel)
{
    EntityTable t;
    addPoly(t, {{0, 0}});
    EXPECT_TRUE(inked(draw(t, opts(100, false, true))).empty());
    const std::vector<QPoint> ink = inked(draw(t, opts(100)));
    ASSERT_FALSE(ink.empty());
    for (QPoint p : ink)
        EXPECT_TRUE(p.x() >= 10 && p.y() >= 9) << p.x() << "," << p.y();
}

QFont labelFont()
{
    QFont font = previewFont();
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// From a label's top-left corner down to its baseline: the font file's usWinAscent.
int cellAscent()
{
    const QFont font = labelFont();
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    if (os2.size() < 78) return QFontMetrics(font).ascent();
    const int winAscent =
        (static_cast<unsigned char>(os2[74]) << 8) | static_cast<unsigned char>(os2[75]);
    return qRound(winAscent * font.pixelSize() / raw.unitsPerEm());
}

// Labels as plain text at their top-left corners, drawn independently of the renderer.
QImage expectedLabels(QSize size, const std::vector<std::pair<QPoint, QString>> &labels)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.setFont(labelFont());
    painter.setPen(Qt::black);
    for (const auto &[at, text] : labels)
        if (!text.isEmpty()) painter.drawText(at + QPoint(0, cellAscent()), text);
    return img;
}

TEST(LabelWriter, LabelHangsFromItsCellTop)
{
    // An 11 px Tahoma has a cell 13 px high with its baseline 11 px down.
    if (QFontInfo(previewFont()).family() == "Tahoma") {
        EXPECT_EQ(cellAscent(), 11);
    }

    // A lone point at zoom 300 puts the label "5" at (30, 9).
    EntityTable t;
    addPoly(t, {{0, 0}}, false, 4);
    const QImage img = draw(t, opts(300));
    ASSERT_EQ(img.size(), QSize(40, 40));
    int top = img.height(), bottom = -1, left = img.width();
    for (QPoint p : inked(img)) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        left = std::min(left, p.x());
    }
    EXPECT_EQ(bottom, 9 + cellAscent() - 1) << "digits stand on the baseline";
    EXPECT_GT(top, 9);
    EXPECT_GE(left, 30);
    EXPECT_TRUE(img == expectedLabels(img.size(), {{QPoint(30, 9), "5"}}));
}

TEST(LabelWriter, NumbersFollowTheCheckBoxes)
{
    // Four single points at the corners, an entry without points between them, at zoom 200
    // so that the bottom labels fit: the labels stand at (20|120, 69|9).
    EntityTable t;
    addPoly(t, {{0, 0}}, false, 2);
    addPoly(t, {}, false, 3);
    addPoly(t, {{50, 0}}, false, 0);
    addPoly(t, {{0, 30}}, false, -1);
    addPoly(t, {{50, 30}}, false, 1);
    const QPoint at[] = {{20, 69}, {120, 69}, {20, 9}, {120, 9}};

    struct Case {
        bool oldOrder, hide;
        QStringList texts;
    };
    const Case cases[] = {
        {false, false, {"3", "1", "0", "2"}}, // new ranks; the unplaced entry shows 0
        {true, false, {"1", "3", "4", "5"}},  // file order, the empty entry counted
        {false, true, {"", "", "", ""}},
        {true, true, {"", "", "", ""}},
    };
    for (const Case &c : cases) {
        const QImage img = draw(t, opts(200, c.oldOrder, c.hide));
        ASSERT_EQ(img.size(), QSize(130, 90));
        std::vector<std::pair<QPoint, QString>> labels;
        for (int k = 0; k < 4; ++k)
            labels.emplace_back(at[k], c.texts[k]);
        EXPECT_TRUE(img == expectedLabels(img.size(), labels))
            << "old " << c.oldOrder << " hide " << c.hide;
    }
}

// Labels a few pixels apart, so that they overlap one another and the lines, with ranks of
// every length and sign, the minus glyph included.
EntityTable crowdedLabels()
{
    EntityTable t;
    const int ranks[] = {-1000000, -2, 0, 7, 41, 999, 123456, 2147483646, -2147483647 - 1};
    int n = 0;
    for (int row = 0; row < 40; ++row) {
        for (int col = 0; col < 30; ++col, ++n) {
            const double x = col * 9 + row % 3, y = row * 6 + col % 4;
            addPoly(t, {{x, y}, {x + 20, y + (n % 7) - 3}}, false,
                    n % 5 == 0 ? ranks[n / 5 % 9] : n * 37);
        }
    }
    return t;
}

TEST(LabelWriter, StampedLabelsAreTheGlyphRunsPixels)
{
    // Bands stamp the glyphs Qt drew once; the direct drawing hands glyph runs to Qt.
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        ASSERT_NE(LabelStamps::forFormat(format), nullptr) << format;
    EXPECT_EQ(LabelStamps::forFormat(QImage::Format_Mono), nullptr);

    const EntityTable crowded = crowdedLabels();
    const EntityTable &generated = generatedTable(20000);
    struct Case {
        const EntityTable *table;
        PreviewOptions options;
    };
    const Case cases[] = {{&crowded, opts(100)},        {&crowded, opts(170, true)},
                          {&crowded, opts(43)},         {&crowded, withTravel(opts(100))},
                          {&generated, opts(100)},      {&generated, opts(100, true)},
                          {&generated, opts(1000)},     {&generated, withTravel(opts(37, true))},
                          {&generated, opts(250, true)}};
    for (const Case &c : cases) {
        const QSize surface = previewSize(*c.table, c.options.zoom);
        // Odd offsets, so that labels are cut at the exposed edges and between bands.
        const QRect exposed(surface.width() / 3 + 3, surface.height() / 4 + 1,
                            std::min(surface.width(), 997), std::min(surface.height(), 611));
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            SCOPED_TRACE(testing::Message()
                         << "zoom " << double(c.options.zoom) << " old " << c.options.oldOrder
                         << " travel " << c.options.travel << " format " << format);
            const QTransform toTarget =
                QTransform::fromTranslate(-exposed.x() + 7, -exposed.y() + 4);
            const QSize size = exposed.size() + QSize(20, 10);
            const QImage expected = directly(size, format, toTarget, *c.table, c.options, exposed);
            QImage banded(size, format);
            banded.fill(unpainted);
            drawPreviewInBands(banded, toTarget, *c.table, c.options, surface, exposed);
            EXPECT_EQ(differingRows(banded, expected), 0);
        }
    }
}

} // namespace
