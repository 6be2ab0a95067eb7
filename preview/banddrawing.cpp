#include "banddrawing.h"

#include "arcpointcache.h"
#include "bandshares.h"
#include "bandthreads.h"
#include "entityindex.h"
#include "labelwriter.h"
#include "linebatch.h"
#include "travelmoves.h"
#include "viewdrawing.h"

#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

#include <bit>
#include <cmath>

namespace preview {

namespace {

// Bands of at least this many rows, so that few entities reach into two of them.
constexpr int minBandRows = 48;
// At most this many, as a line across all of them is walked by each.
constexpr int maxBands = 32;

// A power of two, which spreads evenly over the usual core counts.
int bandCount(int rows)
{
    return static_cast<int>(
        std::bit_floor(static_cast<unsigned>(std::clamp(rows / minBandRows, 1, maxBands))));
}

// Rows of the side image above and below its band, so that most lines that reach the band
// lie wholly on it.
constexpr int sideMargin = 64;
// A side image larger than this is not made: its band draws every line on the target.
constexpr qint64 maxSideBytes = qint64(16) << 20;

constexpr QRgb sideBlack = 0xff000000, sideRed = 0xffff0000;

void mergeGreyRow(uchar *to, const QRgb *from, int width)
{
    for (int x = 0; x < width; ++x)
        if (from[x] == sideBlack) to[x] = 0;
}

void mergeRgbRow(uchar *to, const QRgb *from, int width)
{
    for (int x = 0; x < width; ++x) {
        uchar *rgb = to + 3 * x;
        const bool moveBelow = rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 0;
        if (from[x] == sideRed) {
            rgb[0] = 255;
            rgb[1] = rgb[2] = 0;
        } else if (from[x] == sideBlack && !moveBelow) {
            rgb[0] = rgb[1] = rgb[2] = 0;
        }
    }
}

// Qt blends lines into 8- and 24-bit images under one lock for all threads, but draws them
// into 32-bit ones directly. Lines and travel moves are opaque: where one lies, the last of
// them decides the pixel, whatever text lay below or above it (black text on black stays
// black), and the moves come after all lines.
void mergeSide(QImage &target, const QImage &side, int sideTop, int top, int bottom)
{
    const bool grey = target.format() == QImage::Format_Grayscale8;
    for (int y = top; y < bottom; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(side.constScanLine(y - sideTop));
        (grey ? mergeGreyRow : mergeRgbRow)(target.scanLine(y), from, target.width());
    }
}

// The target's rows in bands; the bands follow from the rows alone, so the thread count never
// shapes the pixels.
struct BandLayout {
    BandLayout(const QRect &drawn, const QImage &target, const QTransform &toSurface, bool sides)
        : rows(drawn), count(bandCount(drawn.height())),
          height((drawn.height() + count - 1) / count), width(target.width()),
          targetHeight(target.height()), withSide(sides), back(toSurface)
    {
    }

    int top(int k) const { return rows.top() + k * height; }
    int bottom(int k) const { return std::min(top(k) + height, rows.bottom() + 1); }
    bool empty(int k) const { return top(k) >= bottom(k); }
    QRect band(int k) const { return QRect(0, top(k), width, bottom(k) - top(k)); }
    // Surface pixels that reach band k.
    QRect shown(int k) const
    {
        return back.mapRect(QRectF(band(k))).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    SideRows sideRows(int k) const
    {
        return {std::max(0, top(k) - sideMargin), std::min(targetHeight, bottom(k) + sideMargin),
                targetHeight};
    }
    bool hasSide(int k) const
    {
        const SideRows s = sideRows(k);
        return withSide && qint64(width) * (s.end - s.top) * 4 <= maxSideBytes;
    }

    QRect rows;
    int count, height, width, targetHeight;
    bool withSide; // the target's format and transform suit side images
    QTransform back;
};

// The face is the same for every view; made once, as it asks Qt for the font's tables.
QSize labelCell()
{
    static const QSize cell = [] {
        const LabelFace face(previewFont());
        return QSize(face.maxWidth, face.height);
    }();
    return cell;
}

// What each band's entity loop tests against, and the drawing units all of them reach; an
// empty extent when some band would scan every entity, as no shared pass can serve it then.
Extent bandViews(const BandLayout &layout, const ViewMap &toPixel, const QRect &area,
                 const PreviewOptions &options, std::vector<BandView> &views)
{
    views.assign(static_cast<std::size_t>(layout.count), BandView{});
    Extent reached;
    const int labelW = options.hideNumbers ? 0 : labelCell().width();
    const int labelH = options.hideNumbers ? 0 : labelCell().height();
    bool scans = false;
    for (int k = 0; k < layout.count; ++k) {
        BandView &v = views[static_cast<std::size_t>(k)];
        v.shown = layout.empty(k) ? QRect() : layout.shown(k) & area;
        v.show = ShowBounds::around(v.shown);
        v.sideRows = layout.sideRows(k);
        v.side = layout.hasSide(k);
        if (v.shown.isEmpty()) continue;
        v.window = toPixel.unitsWindow(v.shown, labelW, labelH);
        scans = scans || v.window.hasNaN(); // drawView() scans every entity for such a band
        reached.add(v.window.minX, v.window.minY);
        reached.add(v.window.maxX, v.window.maxY);
    }
    return scans ? Extent() : reached;
}

// What every band of one call draws with.
struct BandJob {
    QImage &target;
    const QTransform &toTarget;
    const EntityTable &table;
    const PreviewOptions &options;
    const QSize &surface;
    const QRect &exposed;
    const BandLayout &layout;
    const EntityIndex &index;
    const std::vector<Move> &moves;
    std::vector<std::unique_ptr<ArcPointCache>> *caches; // one a band, or none
    const std::vector<BandShare> *shares;                // mapped for all bands, or none
    const LabelStamps *stamps;                           // labels stamped, or drawn as runs
    QPoint shift;                                        // surface to target, for the stamps
    QRect onTarget;                                      // the exposed area on the target
};

// Makes `image` the band's side image for its lines, white over the band's rows, with
// `painter` begun on it; neither when it cannot be had. The caller keeps the image, as the
// painter holds on to it.
void beginSide(const BandJob &job, int k, QImage &image, QPainter &painter)
{
    if (!job.layout.hasSide(k)) return;
    const SideRows rows = job.layout.sideRows(k);
    image = QImage(job.layout.width, rows.end - rows.top, QImage::Format_RGB32);
    if (image.isNull()) return;
    const QRect rowsOnSide(0, job.layout.top(k) - rows.top, job.layout.width,
                           job.layout.bottom(k) - job.layout.top(k));
    painter.begin(&image);
    painter.setClipRect(rowsOnSide);
    painter.fillRect(rowsOnSide, Qt::white);
    painter.translate(0, -rows.top);
}

void drawBand(const BandJob &job, int k)
{
    const BandLayout &layout = job.layout;
    if (layout.empty(k)) return;
    const QRect band = layout.band(k);
    // A view of the whole buffer, not of the band's rows: Qt cuts lines at the bounds of
    // the device, and those must be the target's for the pixels to be the same.
    QImage view(job.target.bits(), layout.width, layout.targetHeight, job.target.bytesPerLine(),
                job.target.format());
    QPainter painter(&view);
    painter.setClipRect(band);
    painter.setTransform(job.toTarget);

    QImage sideImage;
    QPainter sidePainter;
    beginSide(job, k, sideImage, sidePainter);
    const SideLines side{&sidePainter, layout.sideRows(k)};
    const LabelTarget labelTarget{job.stamps, job.target.bits(), job.target.bytesPerLine(),
                                  job.shift, band & job.onTarget};
    const PreparedBand prepared{job.shares ? job.shares->data() : nullptr, mapSlices, layout.count,
                                k};
    ViewAids aids;
    aids.shown = layout.shown(k);
    aids.index = &job.index;
    aids.arcs = job.caches ? (*job.caches)[static_cast<std::size_t>(k)].get() : nullptr;
    aids.side = sidePainter.isActive() ? &side : nullptr;
    aids.moves = job.options.travel ? &job.moves : nullptr;
    aids.labels = job.stamps ? &labelTarget : nullptr;
    aids.prepared = job.shares ? &prepared : nullptr;
    drawView(painter, job.table, job.options, job.surface, job.exposed, aids);
    if (!sidePainter.isActive()) return;
    sidePainter.end();
    painter.end();
    mergeSide(view, sideImage, side.rows.top, layout.top(k), layout.bottom(k));
}

// Each entity mapped once for all bands, where drawView() would cull it per band; none when
// the view maps everything, some band scans, or the pass would not pay or not fit.
const std::vector<BandShare> *shareForBands(const BandLayout &layout, const EntityTable &table,
                                            const PreviewOptions &options, const QSize &surface,
                                            const EntityIndex &index, const QRect &area,
                                            bool cacheArcs)
{
    const ViewMap toPixel(index.bounds(), options, surface);
    if (!toPixel.culls()) return nullptr;
    std::vector<BandView> views;
    const Extent reached = bandViews(layout, toPixel, area, options, views);
    if (reached.empty()) return nullptr;
    // Most entities give a band a few lines: a view of far more than maxShared / 4 would not fit.
    // Below minShared the bands map their own entities as fast as a pass for all of them.
    const std::vector<std::int32_t> &order = index.collect(reached);
    if (order.size() < minShared || order.size() > maxShared / 4) return nullptr;
    std::vector<BandShare> &shares = shareScratch(std::size_t(mapSlices) * layout.count);
    const BandMapping mapping{table, options, toPixel, area, views, labelCell().height()};
    if (!mapForBands(mapping, order, cacheArcs ? &bandArcCaches(mapSlices) : nullptr,
                     shares.data()))
        return nullptr;
    return &shares;
}

} // namespace

void drawInBands(QImage &target, const QTransform &toTarget, const EntityTable &table,
                 const PreviewOptions &options, const QSize &surface, const QRect &exposed,
                 bool cacheArcs)
{
    const QRect area = exposed & QRect(QPoint(0, 0), surface);
    if (area.isEmpty() || target.isNull()) return;
    const QRect rows = toTarget.mapRect(QRectF(area)).toAlignedRect() & target.rect();
    bool invertible = false;
    const QTransform back = toTarget.inverted(&invertible);
    // Scaled, a 1-pixel pen is a wide one, whose pixels Qt finds within the clip: bands
    // would change them.
    if (rows.isEmpty() || !invertible || toTarget.type() > QTransform::TxTranslate) {
        QPainter painter(&target);
        painter.setTransform(toTarget);
        drawPreview(painter, table, options, surface, exposed);
        return;
    }
    // Built here, where the helpers cannot race for them: the font family and the index.
    previewFont();
    const EntityIndex &index = entityIndex(table);
    const bool sideFormat =
        target.format() == QImage::Format_Grayscale8 || target.format() == QImage::Format_RGB888;
    const BandLayout layout(rows, target, back,
                            sideFormat && toTarget.type() == QTransform::TxNone);
    const std::vector<Move> moves =
        options.travel ? travelMoves(table, options) : std::vector<Move>();
    // Moved by whole pixels, a label's glyphs can be stamped where Qt would have drawn them;
    // compared exactly, as QPointF's == is fuzzy and Qt floors glyph positions.
    auto whole = [](qreal v) { return std::fabs(v) < (1 << 30) && v == std::floor(v); };
    const bool wholeShift = whole(toTarget.dx()) && whole(toTarget.dy());
    const QPoint shift =
        wholeShift ? QPoint(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy()))
                   : QPoint();
    const LabelStamps *stamps =
        !options.hideNumbers && wholeShift ? LabelStamps::forFormat(target.format()) : nullptr;
    const std::vector<BandShare> *shares =
        shareForBands(layout, table, options, surface, index, area, cacheArcs);
    std::vector<std::unique_ptr<ArcPointCache>> *caches =
        !shares && cacheArcs ? &bandArcCaches(layout.count) : nullptr;
    const BandJob job{target,  toTarget,
                      table,   options,
                      surface, exposed,
                      layout,  index,
                      moves,   caches,
                      shares,  stamps,
                      shift,   toTarget.mapRect(area) & target.rect()};
    runBands(layout.count, [&](int k) { drawBand(job, k); });
}

} // namespace preview
