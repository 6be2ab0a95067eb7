// Redraw of the preview for a 1000 x 600 viewport in the middle of the drawing, and the whole
// picture as the batch exports it; each beside the plain scan of every entity and beside the
// same picture drawn on one thread.
#include "entitytable.h"
#include "previewrenderer.h"

#include <benchmark/benchmark.h>

#include <QtCore/QRect>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// Entities of every kind, a few to some tens of units across, on a 3000 x 1500 sheet.
std::unique_ptr<EntityTable> makeTable(int count)
{
    auto t = std::make_unique<EntityTable>();
    std::uint64_t seed = 0x9e3779b97f4a7c15u;
    auto next = [&](double lo, double hi) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return lo + (hi - lo) * double(seed >> 11) / double(std::uint64_t(1) << 53);
    };
    for (int i = 0; i < count; ++i) {
        tpoly &p = t->polys.emplaceBack();
        const double x = next(0, 3000), y = next(0, 1500);
        t->points.open();
        switch (i % 5) {
        case 0: // LINE
            p.kind = EntityKind::Line;
            t->points.push(Tmypoi{x, y, 0});
            t->points.push(Tmypoi{x + next(-30, 30), y + next(-30, 30), 0});
            p.anzp = 2;
            break;
        case 1: // LWPOLYLINE, open
        case 2: // POLYLINE, closed
            p.kind = i % 5 == 1 ? EntityKind::LwPolyline : EntityKind::Polyline;
            p.isclosed = i % 5 == 2;
            p.anzp = 6;
            for (int k = 0; k < p.anzp; ++k)
                t->points.push(Tmypoi{x + next(-20, 20), y + next(-20, 20), 0});
            break;
        case 3: // ARC
        case 4: // CIRCLE
            p.kind = i % 5 == 3 ? EntityKind::Arc : EntityKind::Circle;
            t->points.push(Tmypoi{x, y, 0});
            t->points.push(i % 5 == 3 ? Tmypoi{next(2, 25), next(0, 360), next(0, 360)}
                                      : Tmypoi{next(2, 15), 0, 0});
            p.anzp = 11;
            break;
        }
        p.psData = t->points.close();
        p.nr = (i * 7919) % count;
        ++t->anzpoly;
    }
    return t;
}

const EntityTable &table(int count)
{
    static std::map<int, std::unique_ptr<EntityTable>> tables;
    auto &slot = tables[count];
    if (!slot) slot = makeTable(count);
    return *slot;
}

enum Way { byScan, byIndex, inBands };

std::string wayName(std::int64_t way)
{
    return way == byScan ? "scan" : way == byIndex ? "index" : "bands";
}

// range(2): the way of drawing; 0 tests every entity, 1 asks the entity index what the view
// shows, 2 asks it in bands on every core.
void BM_Redraw(benchmark::State &state)
{
    const EntityTable &t = table(static_cast<int>(state.range(0)));
    PreviewOptions options;
    options.zoom = static_cast<long double>(state.range(1));
    const std::int64_t way = state.range(2);

    QImage viewport(1000, 600, QImage::Format_ARGB32_Premultiplied);
    // The first paint after a sort builds what later paints reuse.
    previewSize(t, options.zoom);
    for (auto _ : state) {
        // What the window does on a zoom change: size check, then the paint of the visible part.
        const QSize surface = previewSize(t, options.zoom);
        const QRect exposed((surface.width() - 1000) / 2, (surface.height() - 600) / 2, 1000, 600);
        if (way == inBands) {
            drawPreviewInBands(viewport, QTransform::fromTranslate(-exposed.x(), -exposed.y()), t,
                               options, surface, exposed);
        } else {
            QPainter painter(&viewport);
            painter.translate(-exposed.topLeft());
            if (way == byIndex)
                drawPreview(painter, t, options, surface, exposed);
            else
                drawPreviewByScan(painter, t, options, surface, exposed);
        }
        benchmark::DoNotOptimize(viewport.constBits());
    }
    state.counters["entities"] = static_cast<double>(state.range(0));
    state.SetLabel(std::to_string(state.range(0)) + " entities, zoom " +
                   std::to_string(state.range(1)) + ", " + wayName(way));
}

BENCHMARK(BM_Redraw)
    ->ArgsProduct({{100000, 1000000}, {100, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole picture as renderPreview() made it before the bands: the index, on one thread.
QImage renderOnOneThread(const EntityTable &t, const PreviewOptions &options)
{
    const QSize size = previewSize(t, options.zoom);
    QImage image(size, QImage::Format_Grayscale8);
    QPainter painter(&image);
    drawPreview(painter, t, options, size, image.rect());
    return image;
}

// The whole picture at zoom 100, as --preview writes it; range(1): 1 with numbers, 0 without;
// range(2) the way of drawing as for BM_Redraw (2 is renderPreview() itself).
void BM_Export(benchmark::State &state)
{
    const EntityTable &t = table(static_cast<int>(state.range(0)));
    PreviewOptions options;
    options.hideNumbers = state.range(1) == 0;
    const std::int64_t way = state.range(2);
    previewSize(t, options.zoom);
    for (auto _ : state) {
        const QImage image = way == byScan    ? renderPreviewByScan(t, options)
                             : way == byIndex ? renderOnOneThread(t, options)
                                              : renderPreview(t, options);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["entities"] = static_cast<double>(state.range(0));
    state.SetLabel(std::to_string(state.range(0)) + " entities" +
                   (options.hideNumbers ? ", no numbers" : ", numbers") + ", " + wayName(way));
}

BENCHMARK(BM_Export)
    ->ArgsProduct({{1000000}, {1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
