/*
 * Builds entity tables, paints them into images and measures the result, so that preview tests can
 * compare pixels. Tables come either from points placed by hand, from a seeded mix of shapes, or
 * from a generated DXF file run through the sorter. The painting helpers fill the image with the
 * unpainted colour first, so a spot the renderer misses stays visible to the checks. The program's
 * entry point is here too, and it creates the Qt application before any test paints.
 */
#include "previewtestsupport.h"
#include "dxfgen.h"
#include "entitytable.h"
#include "previewrenderer.h"
#include "sortrun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

tpoly &addPoly(EntityTable &t, const Points &pts, bool closed, int nr)
{
    tpoly &p = t.polys.emplaceBack();
    // An empty list opens no run and leaves psData as it was constructed, while the entity itself
    // is still added and counted.
    if (!pts.empty()) {
        t.points.open();
        for (auto [x, y] : pts)
            t.points.push(Tmypoi{x, y, 0});
        p.psData = t.points.close();
    }
    p.anzp = static_cast<std::int32_t>(pts.size());
    p.isclosed = closed;
    p.nr = nr;
    // Only the point count decides the kind: two points give a Line even when closed is set, and
    // any other count gives an LwPolyline.
    p.kind = pts.size() == 2 ? EntityKind::Line : EntityKind::LwPolyline;
    ++t.anzpoly;
    return p;
}

void addArc(EntityTable &t, double cx, double cy, double r, double start, double end, int nr)
{
    tpoly &p = t.polys.emplaceBack();
    t.points.open();
    t.points.push(Tmypoi{cx, cy, 0});
    // The second point is no position: it carries the radius in x and the start and end angles in
    // y and z.
    t.points.push(Tmypoi{r, start, end});
    p.psData = t.points.close();
    // Two points are stored, so for arcs and circles anzp is not the length of the run.
    p.anzp = 11;
    p.nr = nr;
    // Equal angles mean a full circle, which is why mixedTable() passes 0 and 0 for its circles.
    p.kind = start == end ? EntityKind::Circle : EntityKind::Arc;
    ++t.anzpoly;
}

PreviewOptions opts(long double zoom, bool oldOrder, bool hide)
{
    PreviewOptions o;
    o.zoom = zoom;
    o.oldOrder = oldOrder;
    o.hideNumbers = hide;
    return o;
}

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
    // Whatever is not pure white counts, so pixels left in the unpainted colour are reported as
    // ink too. The order is row by row from the top.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255)) out.emplace_back(x, y);
    return out;
}

bool isBlack(const QImage &img, int x, int y)
{
    return img.pixel(x, y) == qRgb(0, 0, 0);
}

EntityTable mixedTable(int count, double width, double height)
{
    EntityTable t;
    std::uint32_t seed = 12345;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits of the seed divided by 2^24 give a fraction from 0 up to but not
        // including 1, scaled into lo to hi.
        return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        const double x = next(0, width), y = next(0, height);
        // 7919 is prime, so the ranks are a permutation of 0 to count - 1 unless count is a
        // multiple of it. With count 10 they run 0, 9, 8, 7 and so on.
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
            // Polylines fall on i = 3, 7, 11, 15; of these 3 and 11 are closed, 7 and 15 open.
            addPoly(t, pts, i % 8 == 3, nr);
        }
        }
    }
    return t;
}

QImage view(const EntityTable &t, const PreviewOptions &o, const QRect &exposed, bool byScan)
{
    const QSize surface = previewSize(t, o.zoom);
    QImage img(exposed.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(unpainted);
    QPainter painter(&img);
    // Moves the exposed corner to pixel 0,0, so the renderer keeps working in surface coordinates
    // while the image holds just the exposed part.
    painter.translate(-exposed.topLeft());
    if (byScan)
        drawPreviewByScan(painter, t, o, surface, exposed);
    else
        drawPreview(painter, t, o, surface, exposed);
    return img;
}

int differingRows(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format()) return -1;
    const std::size_t bytes = std::size_t(a.width()) * a.depth() / 8;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        n += std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0;
    return n;
}

const EntityTable &generatedTable(std::size_t entities)
{
    // One table per entity count is kept until the process ends, so the sort runs once per size
    // and the returned reference stays valid.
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
        // The same start point as in withTravel(); change both together, or the travel drawn would
        // begin elsewhere than the sort assumed.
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

int main(int argc, char **argv)
{
    // Test discovery runs the binary without the tests' environment, and no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is constructed, so the variable has to be
    // set before it.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
