#include "bandthreads.h"
#include "dxfgen.h"
#include "entitytable.h"
#include "labelglyphs.h"
#include "previewrenderer.h"
#include "sortrun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

constexpr QRgb unpainted = 0xffff00ff;

tpoly &addPoly(EntityTable &t, const Points &pts, bool closed = false, int nr = -1)
{
    tpoly &p = t.polys.emplaceBack();
    if (!pts.empty()) {
        t.points.open();
        for (auto [x, y] : pts)
            t.points.push(Tmypoi{x, y, 0});
        p.psData = t.points.close();
    }
    p.anzp = static_cast<std::int32_t>(pts.size());
    p.isclosed = closed;
    p.nr = nr;
    p.kind = pts.size() == 2 ? EntityKind::Line : EntityKind::LwPolyline;
    ++t.anzpoly;
    return p;
}

void addArc(EntityTable &t, double cx, double cy, double r, double start, double end, int nr = -1)
{
    tpoly &p = t.polys.emplaceBack();
    t.points.open();
    t.points.push(Tmypoi{cx, cy, 0});
    t.points.push(Tmypoi{r, start, end});
    p.psData = t.points.close();
    p.anzp = 11;
    p.nr = nr;
    p.kind = start == end ? EntityKind::Circle : EntityKind::Arc;
    ++t.anzpoly;
}

PreviewOptions opts(long double zoom, bool oldOrder = false, bool hide = false)
{
    PreviewOptions o;
    o.zoom = zoom;
    o.oldOrder = oldOrder;
    o.hideNumbers = hide;
    return o;
}

// The picture at its own size, on a colour the renderer never paints.
QImage draw(const EntityTable &t, const PreviewOptions &o)
{
    QImage img(previewSize(t, o.zoom), QImage::Format_RGB32);
    img.fill(unpainted);
    QPainter painter(&img);
    drawPreview(painter, t, o, img.size(), img.rect());
    return img;
}

std::vector<QPoint> inked(const QImage &img)
{
    std::vector<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255)) out.emplace_back(x, y);
    return out;
}

bool isBlack(const QImage &img, int x, int y)
{
    return img.pixel(x, y) == qRgb(0, 0, 0);
}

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

TEST(PreviewDraw, LineFromOriginHitsItsEndPixels)
{
    EntityTable t;
    addPoly(t, {{0, 0}, {100, 50}});
    ASSERT_EQ(previewSize(t, 100), QSize(120, 70));

    const QImage img = draw(t, opts(100, false, true));
    const std::vector<QPoint> ink = inked(img);
    ASSERT_EQ(ink.size(), 101u) << "one pixel per column";
    for (QPoint p : ink) {
        EXPECT_TRUE(isBlack(img, p.x(), p.y()));
        EXPECT_GE(p.x(), 10);
        EXPECT_LE(p.x(), 110);
        EXPECT_LE(std::abs(p.y() - (59 - (p.x() - 10) / 2.0)), 0.5) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(isBlack(img, 10, 59));
    EXPECT_TRUE(isBlack(img, 110, 9));

    // The label "0" hangs down and right from the first point.
    const QImage labelled = draw(t, opts(100));
    int labelInk = 0;
    for (QPoint p : inked(labelled)) {
        if (isBlack(img, p.x(), p.y())) continue;
        ++labelInk;
        EXPECT_TRUE(p.x() >= 10 && p.x() < 20 && p.y() >= 59) << p.x() << "," << p.y();
    }
    EXPECT_GT(labelInk, 0);
}

TEST(PreviewDraw, MapsPixelsWithHalvesToEven)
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
    EXPECT_EQ(columns, ".##.#.") << "columns 5, 6 and 8";
}

TEST(PreviewDraw, ClosedFigureGetsItsClosingSide)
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

TEST(PreviewDraw, SinglePointDrawsOnlyItsLabel)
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

TEST(PreviewDraw, LabelHangsFromItsCellTop)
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

TEST(PreviewDraw, NumbersFollowTheCheckBoxes)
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

EntityTable mixedTable(int count, double width, double height)
{
    EntityTable t;
    std::uint32_t seed = 12345;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        const double x = next(0, width), y = next(0, height);
        const int nr = (i * 7919) % count;
        switch (i % 4) {
        case 0:
            addPoly(t, {{x, y}, {next(-20, width + 20), next(-20, height + 20)}}, false, nr);
            break;
        case 1:
            addArc(t, x, y, next(1, 40), next(0, 360), next(0, 360), nr);
            break;
        case 2:
            addArc(t, x, y, next(1, 15), 0, 0, nr);
            break;
        default: {
            Points pts;
            for (int k = 0; k < 5; ++k)
                pts.emplace_back(x + next(-30, 30), y + next(-30, 30));
            addPoly(t, pts, i % 8 == 3, nr);
        }
        }
    }
    return t;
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

// The view of `exposed` on a painter moved there, as the window paints it.
QImage view(const EntityTable &t, const PreviewOptions &o, const QRect &exposed, bool byScan)
{
    const QSize surface = previewSize(t, o.zoom);
    QImage img(exposed.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(unpainted);
    QPainter painter(&img);
    painter.translate(-exposed.topLeft());
    if (byScan)
        drawPreviewByScan(painter, t, o, surface, exposed);
    else
        drawPreview(painter, t, o, surface, exposed);
    return img;
}

// Rows that differ, or -1 for another size or format; the rows' padding is left out.
int differingRows(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format()) return -1;
    const std::size_t bytes = std::size_t(a.width()) * a.depth() / 8;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        n += std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0;
    return n;
}

TEST(PreviewIndex, ViewsMatchTheFullScan)
{
    // Dense enough that labels overlap labels and lines, with lines across the whole sheet.
    const EntityTable t = mixedTable(6000, 1500, 900);
    for (long double zoom : {100.0L, 37.0L, 250.0L, 1000.0L}) {
        const QSize surface = previewSize(t, zoom);
        const int w = surface.width(), h = surface.height();
        const QRect exposed[] = {
            {(w - 400) / 2, (h - 300) / 2, 400, 300}, // the middle
            {0, h - 211, 333, 211},                   // the origin's corner
            {w - 150, -20, 300, 170},                 // past the top right
            {w / 3 + 7, h / 5 + 3, 97, 61},           // odd offsets
        };
        for (const PreviewOptions &o : {opts(zoom), opts(zoom, true), opts(zoom, false, true)}) {
            for (const QRect &r : exposed) {
                SCOPED_TRACE(testing::Message()
                             << "zoom " << double(zoom) << " old " << o.oldOrder << " hide "
                             << o.hideNumbers << " at " << r.x() << "," << r.y());
                EXPECT_EQ(differingRows(view(t, o, r, false), view(t, o, r, true)), 0);
            }
        }
    }
}

TEST(PreviewIndex, FollowsATableRefilledInPlace)
{
    // Same object, same count, new places: the view must show the new entities.
    EntityTable t;
    auto fill = [&](double shift) {
        t.reset();
        for (int k = 0; k < 40; ++k)
            addPoly(t, {{k * 10 + shift, 0}, {k * 10 + shift, 100}}, false, k);
        addPoly(t, {{0, 0}, {500, 100}});
    };
    const QRect exposed(0, 0, 300, 120);
    for (double shift : {0.0, 5.0}) {
        fill(shift);
        EXPECT_EQ(
            differingRows(view(t, opts(100), exposed, false), view(t, opts(100), exposed, true)), 0)
            << shift;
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

// A drawing of the generator's, sorted as the batch sorts it, with ranks and travel ends.
const EntityTable &generatedTable(std::size_t entities)
{
    static std::map<std::size_t, std::unique_ptr<EntityTable>> tables;
    auto &slot = tables[entities];
    if (!slot) {
        slot = std::make_unique<EntityTable>();
        // Named for this process too: ctest runs the tests of this file side by side.
        const std::string name = testing::TempDir() + "/preview-gen-" + std::to_string(getpid()) +
                                 "-" + std::to_string(entities);
        const std::string in = name + ".dxf", out = name + ".out.dxf";
        EXPECT_TRUE(writeGeneratedDxf(in, entities, 7));
        SortSettings settings;
        settings.start = {100, -50, 0};
        EXPECT_TRUE(sortDxf(in, out, settings, *slot).ok());
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
    return *slot;
}

PreviewOptions withTravel(PreviewOptions o)
{
    o.travel = true;
    o.startX = 100;
    o.startY = -50;
    return o;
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

// What drawPreview() paints through a painter whose device transform is `toTarget`.
QImage directly(QSize size, QImage::Format format, const QTransform &toTarget, const EntityTable &t,
                const PreviewOptions &o, const QRect &exposed)
{
    QImage img(size, format);
    img.fill(unpainted);
    QPainter painter(&img);
    painter.setTransform(toTarget);
    drawPreview(painter, t, o, previewSize(t, o.zoom), exposed);
    return img;
}

TEST(PreviewBands, ViewsInBandsMatchTheDirectDrawing)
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

TEST(PreviewBands, ViewsMovedByFractionsOfAPixelMatchTheDirectDrawing)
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

TEST(PreviewBands, StampedLabelsAreTheGlyphRunsPixels)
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

TEST(PreviewBands, CallersAtOnceShareTheHelpersOrDrawAlone)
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

TEST(PreviewBands, EveryBandRunsOnceAndTheFirstErrorReachesTheCaller)
{
    EXPECT_GE(bandThreads(), 1);
    EXPECT_LE(bandThreads(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    for (int count : {1, 2, 7, 64}) {
        std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
        runBands(count, [&](int k) { ++calls[static_cast<std::size_t>(k)]; });
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(calls[static_cast<std::size_t>(k)], 1) << count << " bands, band " << k;
    }

    std::atomic<int> ran{0};
    EXPECT_THROW(runBands(40,
                          [&](int k) {
                              ++ran;
                              if (k % 13 == 5) throw std::runtime_error("band");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran, 40) << "the other bands still ran";
    // The helpers are still there for the next caller.
    std::atomic<int> after{0};
    runBands(16, [&](int) { ++after; });
    EXPECT_EQ(after, 16);
}

TEST(PreviewDraw, FarEndKeepsTheLineDirection)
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
        const int y = startRow - (x - 10) / 2;
        EXPECT_TRUE(isBlack(img, x, y) || isBlack(img, x, y - 1)) << x;
    }
    EXPECT_EQ(inked(img).size(), 190u) << "one pixel per column from 10 to 199";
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

int main(int argc, char **argv)
{
    // Test discovery runs the binary without the tests' environment, and no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The travel moves follow the machine: through a curve left in place between two slots, in
// the banded picture as in the plain one.
TEST(RenderPreview, TravelGoesThroughTheCurvesLeftInPlace)
{
    EntityTable t;
    addPoly(t, {{0, 0}, {0, 100}}, false, 0);
    addPoly(t, {{100, 0}, {100, 100}}, false, 1);
    PreviewOptions o = opts(100);
    o.travel = true;
    const QImage direct = renderPreview(t, o);
    t.job.fixed.push_back({1, {{50, 0, 0}, {50, 0, 0}}});
    t.job.gathered = true;
    const QImage through = renderPreview(t, o);
    ASSERT_FALSE(through.isNull());
    EXPECT_GT(differingRows(direct, through), 0);
    EXPECT_EQ(differingRows(through, renderPreviewByScan(t, o)), 0);
}

// The curves left in place are drawn too, grey and unnumbered, and widen the picture to hold
// them; the banded picture is the plain one, also with many entities and the travel moves.
TEST(RenderPreview, DrawsTheCurvesLeftInPlaceInGrey)
{
    EntityTable t = mixedTable(3000, 700, 400);
    const QSize before = previewSize(t, 100);
    const std::int64_t first = static_cast<std::int64_t>(t.job.points.size());
    for (int k = 0; k <= 40; ++k)
        t.job.points.push_back({-300.0 + 10 * k, -200.0 + 200 * std::sin(k / 6.0), 0});
    t.job.fixed.push_back({0, {t.job.points[first], t.job.points.back()}, first, 41});
    t.job.gathered = true;
    EXPECT_GT(previewSize(t, 100).width(), before.width());
    EXPECT_GT(previewSize(t, 100).height(), before.height());
    PreviewOptions travel = opts(100);
    travel.travel = true;
    for (const PreviewOptions &o : {opts(100), opts(40, true), travel}) {
        const QImage fast = renderPreview(t, o);
        ASSERT_FALSE(fast.isNull());
        EXPECT_EQ(differingRows(fast, renderPreviewByScan(t, o)), 0) << o.travel;
        int grey = 0;
        const QImage rgb = fast.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                grey += qGray(rgb.pixel(x, y)) == qGray(QColor(Qt::gray).rgb());
        EXPECT_GT(grey, 100) << o.travel;
    }
}
