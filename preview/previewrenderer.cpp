#include "previewrenderer.h"

#include "arcpoints.h"
#include "bandthreads.h"
#include "entitytable.h"
#include "labelglyphs.h"
#include "travel.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QLineF>
#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTransform>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Round yields a 64-bit integer, so coordinates are held to the largest doubles inside that range.
constexpr double coordLimit = 9223372036854774784.0; // 2^63 - 1024

// Past 2^64 % every size is at previewMaxSide anyway, and the mapping stays far from overflow.
constexpr long double zoomLimit = 18446744073709551616.0L;

// A one-pixel line with square caps, or a glyph's overhang, reaches at most this far past its box.
constexpr int cullMargin = 4;

// Far ends move onto this band: Qt's 26.6 fixed point holds it, and the shift is below 1/64 px.
constexpr long double clipBand = 1 << 22;

static_assert(std::numeric_limits<long double>::digits == 64, "needs 80-bit extended precision");

// Halves to even like nearbyintl, without the call: a sum in [2^63, 2^64) has no fraction bits.
long double roundHalfEven(long double v)
{
    constexpr long double whole = 0x1p63L;
    if (!(std::fabs(v) < whole)) return v;
    return v >= 0 ? (v + whole) - whole : (v - whole) + whole;
}

long double saneZoom(long double zoom)
{
    if (std::isnan(zoom)) return 0;
    return std::clamp(zoom, -zoomLimit, zoomLimit);
}

bool isArc(const tpoly &p)
{
    return p.kind == EntityKind::Arc || p.kind == EntityKind::Circle;
}

// Points stored as they are: every kind but ARC and CIRCLE.
std::int32_t storedCount(const tpoly &p)
{
    return p.psData && p.anzp > 0 ? p.anzp : 0;
}

// Extremes of the unrounded coordinates; points with a NaN coordinate have no place.
struct Extent {
    double minX = inf, maxX = -inf, minY = inf, maxY = -inf;

    bool empty() const { return !(minX <= maxX); }
    void add(double x, double y)
    {
        if (std::isnan(x) || std::isnan(y)) return;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    void add(const Tmypoi *pts, std::int32_t n)
    {
        for (std::int32_t k = 0; k < n; ++k)
            add(pts[k].x, pts[k].y);
    }
    // Also false when either holds a NaN.
    bool contains(const Extent &o) const
    {
        return o.minX >= minX && o.maxX <= maxX && o.minY >= minY && o.maxY <= maxY;
    }
};

// Holds all eleven points of an ARC or CIRCLE without computing them; the slack covers cos and sin.
Extent arcBox(const tpoly &p)
{
    const ArcRecipe recipe = arcRecipeOf(p);
    const Tmypoi &c = recipe.centre;
    const long double r = std::fabs(static_cast<long double>(recipe.radius));
    const long double sx = (std::fabs(static_cast<long double>(c.x)) + r) * 0x1p-50L;
    const long double sy = (std::fabs(static_cast<long double>(c.y)) + r) * 0x1p-50L;
    Extent box;
    box.minX = static_cast<double>(c.x - r - sx);
    box.maxX = static_cast<double>(c.x + r + sx);
    box.minY = static_cast<double>(c.y - r - sy);
    box.maxY = static_cast<double>(c.y + r + sy);
    return box;
}

// Arc points cost eleven sines and cosines; the recipe kept beside them tells when they are stale.
// Open addressing over a flat list, as a view asks for each of its arcs once a redraw.
class ArcPointCache {
public:
    explicit ArcPointCache(std::size_t maxEntries)
        : maxEntries_(maxEntries), bits_(std::bit_width(std::max<std::size_t>(maxEntries, 1)) + 1)
    {
    }

    const Tmypoi *points(const EntityTable &table, std::int32_t i)
    {
        if (&table != table_ || entries_.size() >= maxEntries_ || slots_.empty()) {
            entries_.clear();
            slots_.assign(std::size_t(1) << bits_, -1);
            table_ = &table;
        }
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = (static_cast<std::uint32_t>(i) * 0x9e3779b1u) >> (32 - bits_);
        while (slots_[at] >= 0 && entries_[static_cast<std::size_t>(slots_[at])].index != i)
            at = (at + 1) & mask;
        if (slots_[at] < 0) {
            slots_[at] = static_cast<std::int32_t>(entries_.size());
            entries_.emplace_back().index = i;
        }
        const tpoly &p = table.polys[i];
        Entry &e = entries_[static_cast<std::size_t>(slots_[at])];
        if (!e.filled || std::memcmp(e.recipe, p.psData, sizeof e.recipe) != 0) {
            std::memcpy(e.recipe, p.psData, sizeof e.recipe);
            arcPoints(arcRecipeOf(p), e.points);
            e.filled = true;
        }
        return e.points;
    }

private:
    struct Entry {
        Tmypoi recipe[2];
        Tmypoi points[11];
        std::int32_t index = -1;
        bool filled = false;
    };
    std::size_t maxEntries_;
    int bits_; // at least twice as many slots as entries
    const EntityTable *table_ = nullptr;
    std::vector<Entry> entries_;
    std::vector<std::int32_t> slots_;
};

// About 45 MB at most; a larger drawing recomputes what falls out.
ArcPointCache &arcCache()
{
    thread_local ArcPointCache cache(std::size_t(1) << 17);
    return cache;
}

// One cache a band, whichever thread draws it, so that a redraw finds the band's arcs again;
// the caller's own, as bands of one call never run at once. Together as large as arcCache().
std::vector<std::unique_ptr<ArcPointCache>> &bandArcCaches(int count)
{
    thread_local std::vector<std::unique_ptr<ArcPointCache>> caches;
    if (caches.size() != static_cast<std::size_t>(count)) {
        caches.clear();
        const std::size_t share = (std::size_t(1) << 17) / static_cast<std::size_t>(count);
        for (int k = 0; k < count; ++k)
            caches.push_back(std::make_unique<ArcPointCache>(share));
    }
    return caches;
}

// The entries a view draws, in table order; each thread its own.
std::vector<std::int32_t> &orderScratch()
{
    thread_local std::vector<std::int32_t> order;
    return order;
}

// Where the view marks what it draws: each thread its own, so that threads share the index.
std::vector<std::uint64_t> &markScratch(std::size_t words)
{
    thread_local std::vector<std::uint64_t> marks;
    if (marks.size() != words) marks.assign(words, 0);
    return marks;
}

struct Bounds {
    double minX = 0, maxX = 10, minY = 0, maxY = 10;
};

double roundCoord(double v)
{
    return std::clamp(static_cast<double>(roundHalfEven(v)), -coordLimit, coordLimit);
}

// Round is monotonic, so the extremes of the rounded points are the rounded extremes.
Bounds tableBounds(const EntityTable &table)
{
    Extent e;
    // An arc inside the span so far cannot widen it; the others wait until the rest is known.
    std::vector<std::int32_t> arcs;
    for (std::int32_t i = 0; i < table.anzpoly; ++i) {
        const tpoly &p = table.polys[i];
        if (!isArc(p))
            e.add(p.psData, storedCount(p));
        else if (p.psData && (e.empty() || !e.contains(arcBox(p))))
            arcs.push_back(i);
    }
    for (std::int32_t i : arcs) {
        if (!e.empty() && e.contains(arcBox(table.polys[i]))) continue;
        e.add(arcCache().points(table, i), 11);
    }
    // The curves left in place are part of the picture too.
    const CutJob &job = table.job;
    if (!job.points.empty()) e.add(job.points.data(), static_cast<std::int32_t>(job.points.size()));
    Bounds b;
    if (e.empty()) return b;
    b.minX = roundCoord(e.minX);
    b.maxX = roundCoord(e.maxX);
    b.minY = roundCoord(e.minY);
    b.maxY = roundCoord(e.maxY);
    return b;
}

// The entity's box as the cull sees it; false when it draws nothing at all.
bool entityBox(const tpoly &p, Extent &box)
{
    if (isArc(p)) {
        if (!p.psData) return false;
        box = arcBox(p);
        return true;
    }
    const std::int32_t n = storedCount(p);
    if (n == 0) return false;
    box = Extent();
    box.add(p.psData, n);
    return true;
}

// Float boxes rounded outwards: a view may draw a few more entities, never fewer.
struct FloatBox {
    float minX, minY, maxX, maxY;
};

float floatBelow(double v)
{
    const float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float floatAbove(double v)
{
    const float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// A uniform grid of the entities' boxes in drawing units, zoom-independent: each entity sits in
// the cell of its lower-left corner unless it is wider or taller than a cell (or has no finite
// box), in which case every view tests it.
class EntityIndex {
public:
    bool matches(const EntityTable &table) const
    {
        return &table == table_ && table.anzpoly == count_ && fingerprint(table) == fingerprint_;
    }

    void build(const EntityTable &table)
    {
        table_ = &table;
        count_ = table.anzpoly;
        fingerprint_ = fingerprint(table);
        bounds_ = tableBounds(table);
        cellStart_.clear();
        members_.clear();
        boxes_.clear();
        wide_.clear();
        wideBoxes_.clear();

        const std::size_t n = static_cast<std::size_t>(std::max(0, count_));
        x0_ = bounds_.minX;
        y0_ = bounds_.minY;
        const double w = std::max(bounds_.maxX - bounds_.minX, 1.0);
        const double h = std::max(bounds_.maxY - bounds_.minY, 1.0);
        // About four entities a cell, but no smaller than most entities, which would make them
        // wide.
        const double side =
            std::max(std::sqrt(w * h * 4 / static_cast<double>(std::max<std::size_t>(n, 1))),
                     typicalSize(table));
        nx_ = static_cast<int>(std::clamp(std::ceil(w / side), 1.0, double(maxCellsPerSide)));
        ny_ = static_cast<int>(std::clamp(std::ceil(h / side), 1.0, double(maxCellsPerSide)));
        sx_ = w / nx_;
        sy_ = h / ny_;

        std::vector<std::int32_t> cellOf(n, -1);
        std::vector<FloatBox> all(n);
        cellStart_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
        for (std::int32_t i = 0; i < count_; ++i) {
            Extent e;
            if (!entityBox(table.polys[i], e)) {
                cellOf[i] = -2;
                continue;
            }
            const FloatBox f{floatBelow(e.minX), floatBelow(e.minY), floatAbove(e.maxX),
                             floatAbove(e.maxY)};
            all[i] = f;
            const bool finite = std::isfinite(f.minX) && std::isfinite(f.minY) &&
                                std::isfinite(f.maxX) && std::isfinite(f.maxY);
            if (!finite || double(f.maxX) - f.minX > sx_ || double(f.maxY) - f.minY > sy_) {
                wide_.push_back(i);
                wideBoxes_.push_back(f);
                continue;
            }
            const std::int32_t c = cellIndex(column(f.minX), row(f.minY));
            cellOf[i] = c;
            ++cellStart_[static_cast<std::size_t>(c) + 1];
        }
        for (std::size_t c = 1; c < cellStart_.size(); ++c)
            cellStart_[c] += cellStart_[c - 1];
        members_.resize(cellStart_.back());
        boxes_.resize(cellStart_.back());
        std::vector<std::int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
        for (std::int32_t i = 0; i < count_; ++i) {
            if (cellOf[i] < 0) continue;
            const std::int32_t at = fill[static_cast<std::size_t>(cellOf[i])]++;
            members_[static_cast<std::size_t>(at)] = i;
            boxes_[static_cast<std::size_t>(at)] = all[i];
        }
    }

    const Bounds &bounds() const { return bounds_; }

    // Calls draw(i) for every entity whose box may reach the window, in table order.
    template <class Draw> void forEachIn(const Extent &window, const Draw &draw) const
    {
        const std::vector<std::int32_t> &order = collect(window);
        // The entries a view shows lie all over the table: each is fetched a few steps ahead,
        // its points once the entry is there.
        constexpr std::size_t entryAhead = 16, pointsAhead = 8;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k + entryAhead < order.size())
                __builtin_prefetch(&table_->polys[order[k + entryAhead]]);
            if (k + pointsAhead < order.size())
                __builtin_prefetch(table_->polys[order[k + pointsAhead]].psData);
            draw(order[k]);
        }
    }

    // The entities whose box may reach the window, in table order; the thread's own list.
    const std::vector<std::int32_t> &collect(const Extent &window) const
    {
        std::vector<std::uint64_t> &marks =
            markScratch((static_cast<std::size_t>(std::max(0, count_)) + 63) / 64);
        auto reaches = [&](const FloatBox &b) {
            return !(b.maxX < window.minX || b.minX > window.maxX || b.maxY < window.minY ||
                     b.minY > window.maxY);
        };
        auto mark = [&](std::int32_t i) { marks[std::size_t(i) >> 6] |= 1ull << (i & 63); };
        // Cells left of and below the window may hold entities that reach into it.
        const int c0 = std::max(0, column(window.minX) - 2), c1 = column(window.maxX);
        const int r0 = std::max(0, row(window.minY) - 2), r1 = row(window.maxY);
        for (int r = r0; r <= r1; ++r) {
            for (std::int32_t k = cellStart_[cellIndex(c0, r)];
                 k < cellStart_[cellIndex(c1, r) + 1]; ++k)
                if (reaches(boxes_[std::size_t(k)])) mark(members_[std::size_t(k)]);
        }
        for (std::size_t k = 0; k < wide_.size(); ++k)
            if (reaches(wideBoxes_[k])) mark(wide_[k]);
        std::vector<std::int32_t> &order = orderScratch();
        order.clear();
        for (std::size_t word = 0; word < marks.size(); ++word) {
            std::uint64_t bits = marks[word];
            if (!bits) continue;
            marks[word] = 0;
            do {
                order.push_back(
                    static_cast<std::int32_t>(word * 64 + std::size_t(std::countr_zero(bits))));
                bits &= bits - 1;
            } while (bits);
        }
        return order;
    }

private:
    static constexpr int maxCellsPerSide = 4096;

    // The size that 95 % of a sample of the entities do not exceed.
    static double typicalSize(const EntityTable &table)
    {
        std::vector<double> sizes;
        const std::int32_t step = std::max<std::int32_t>(1, table.anzpoly / 4096);
        for (std::int32_t i = 0; i < table.anzpoly; i += step) {
            Extent e;
            if (!entityBox(table.polys[i], e)) continue;
            const double size = std::max(e.maxX - e.minX, e.maxY - e.minY);
            if (std::isfinite(size)) sizes.push_back(size);
        }
        if (sizes.empty()) return 0;
        auto at = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() * 95 / 100);
        std::nth_element(sizes.begin(), at, sizes.end());
        return *at;
    }

    // A sample of the entries tells a new table in the same place with as many entries.
    static std::uint64_t fingerprint(const EntityTable &table)
    {
        std::uint64_t h = 1469598103934665603u;
        auto mix = [&](const void *data, std::size_t size) {
            const auto *bytes = static_cast<const unsigned char *>(data);
            for (std::size_t k = 0; k < size; ++k)
                h = (h ^ bytes[k]) * 1099511628211u;
        };
        const std::int32_t n = table.anzpoly;
        const std::int32_t step = std::max<std::int32_t>(1, n / 64);
        for (std::int32_t i = 0; i < n; i += step) {
            const tpoly &p = table.polys[i];
            mix(&p.psData, sizeof p.psData);
            mix(&p.anzp, sizeof p.anzp);
            if (p.psData && p.anzp > 0) mix(p.psData, sizeof(Tmypoi));
        }
        // The curves left in place widen the bounds.
        const std::vector<Tmypoi> &fixed = table.job.points;
        const std::size_t points = fixed.size();
        mix(&points, sizeof points);
        if (points > 0) {
            const Tmypoi *data = fixed.data();
            mix(&data, sizeof data);
            mix(data, sizeof(Tmypoi));
            mix(&fixed.back(), sizeof(Tmypoi));
        }
        return h;
    }

    // Monotonic in v, so a window's cells cover every entity cell that can reach it.
    int column(double v) const
    {
        const double c = std::floor((v - x0_) / sx_);
        return static_cast<int>(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, double(nx_ - 1)));
    }
    int row(double v) const
    {
        const double c = std::floor((v - y0_) / sy_);
        return static_cast<int>(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, double(ny_ - 1)));
    }
    std::int32_t cellIndex(int c, int r) const { return r * nx_ + c; }

    const EntityTable *table_ = nullptr;
    std::int32_t count_ = -1;
    std::uint64_t fingerprint_ = 0;
    Bounds bounds_;
    double x0_ = 0, y0_ = 0, sx_ = 1, sy_ = 1;
    int nx_ = 1, ny_ = 1;
    std::vector<std::int32_t> cellStart_, members_, wide_;
    std::vector<FloatBox> boxes_, wideBoxes_;
};

EntityIndex &entityIndex(const EntityTable &table)
{
    thread_local EntityIndex index;
    if (!index.matches(table)) index.build(table);
    return index;
}

int sizeFrom(long double extent, long double zoom)
{
    const long double v = roundHalfEven(zoom * extent / 100) + 10;
    return static_cast<int>(std::clamp(v, 0.0L, static_cast<long double>(previewMaxSide)));
}

// Where a band writes its labels itself: an image of a format LabelStamps knows, the shift
// from the surface to it, and the rectangle its painter clips to.
struct LabelTarget {
    const LabelStamps *stamps;
    uchar *bits;
    qsizetype bytesPerLine;
    QPoint shift;
    QRect clip;
};

// Labels as batched glyph runs at the digits' plain advances: no text layout per label. With a
// target, the glyphs are stamped into it in the same order instead.
class LabelWriter {
public:
    LabelWriter(QPainter &painter, const LabelTarget *target)
        : painter_(painter), face_(previewFont()), target_(target)
    {
        if (!face_.fast) target_ = nullptr;
    }
    ~LabelWriter() { flush(); }

    int height() const { return face_.height; }
    int maxWidth() const { return face_.maxWidth; }

    // Text top-left corner at (x, y); `clip` is where drawing shows.
    void add(int x, int y, qint64 value, const QRect &clip)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        quint64 u = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative) digits[n++] = '-';
        std::reverse(digits, digits + n);

        qreal width = 0;
        for (int k = 0; k < n; ++k)
            width += face_.advance[LabelFace::index(digits[k])];
        if (x - cullMargin > clip.right() || x + width + cullMargin < clip.left() ||
            y - cullMargin > clip.bottom() || y + face_.height + cullMargin < clip.top())
            return;

        if (!face_.fast) {
            painter_.setFont(face_.font);
            painter_.drawText(QPointF(x, y + face_.ascent), QString::fromLatin1(digits, n));
            return;
        }
        if (target_) {
            // The stamps hold only for whole advances, so the pen stays on whole pixels.
            int pen = x + target_->shift.x();
            const int top = y + target_->shift.y();
            for (int k = 0; k < n; ++k) {
                const int g = LabelFace::index(digits[k]);
                target_->stamps->stamp(target_->bits, target_->bytesPerLine, pen, top, g,
                                       target_->clip);
                pen += static_cast<int>(face_.advance[g]);
            }
            return;
        }
        qreal pen = x;
        for (int k = 0; k < n; ++k) {
            const int g = LabelFace::index(digits[k]);
            glyphs_.append(face_.glyph[g]);
            positions_.append(QPointF(pen, y + face_.ascent));
            pen += face_.advance[g];
        }
        if (glyphs_.size() >= 8192) flush();
    }

    void flush()
    {
        if (glyphs_.isEmpty()) return;
        QGlyphRun run;
        run.setRawFont(face_.raw);
        run.setGlyphIndexes(glyphs_);
        run.setPositions(positions_);
        painter_.drawGlyphRun(QPointF(0, 0), run);
        glyphs_.clear();
        positions_.clear();
    }

private:
    QPainter &painter_;
    LabelFace face_;
    const LabelTarget *target_;
    QList<quint32> glyphs_;
    QList<QPointF> positions_;
};

struct Pixel {
    long double x, y;
    bool valid;
};

// Drawing units to surface pixels for one picture, and back for the cull.
struct ViewMap {
    ViewMap(const Bounds &b, const PreviewOptions &options, const QSize &surface)
        : zoom(saneZoom(options.zoom)), ox(b.minX - 10), oy(b.minY - 10),
          bottom(surface.height() - 1)
    {
    }

    // Inlined, as a returned Pixel would pass through memory on every point.
    [[gnu::always_inline]] Pixel operator()(const Tmypoi &pt) const
    {
        if (std::isnan(pt.x) || std::isnan(pt.y)) return {0, 0, false};
        const long double x = std::clamp(pt.x, -coordLimit, coordLimit);
        const long double y = std::clamp(pt.y, -coordLimit, coordLimit);
        return {roundHalfEven(zoom * (x - ox) / 100), bottom - roundHalfEven(zoom * (y - oy) / 100),
                true};
    }

    // Drawing units that reach `shown`, with w x h pixels more to the left and above: a box
    // that misses them draws nothing there, nor does a label at its lower left corner.
    Extent unitsWindow(const QRect &shown, int w, int h) const
    {
        Extent units;
        const int margin = cullMargin;
        auto unitsX = [&](long double px) { return ox + px * 100 / zoom; };
        auto unitsY = [&](long double row) { return oy + (bottom - row) * 100 / zoom; };
        const long double xs[2] = {unitsX(shown.left() - w - margin),
                                   unitsX(shown.right() + margin)};
        const long double ys[2] = {unitsY(shown.bottom() + margin),
                                   unitsY(shown.top() - h - margin)};
        auto slack = [&](long double v, long double o) {
            return (std::fabs(v - o) + std::fabs(o)) * 0x1p-40L;
        };
        units.minX = static_cast<double>(xs[0] - slack(xs[0], ox));
        units.maxX = static_cast<double>(xs[1] + slack(xs[1], ox));
        units.minY = static_cast<double>(ys[0] - slack(ys[0], oy));
        units.maxY = static_cast<double>(ys[1] + slack(ys[1], oy));
        return units;
    }

    long double zoom;
    double ox, oy;
    long double bottom;
};

// Liang-Barsky against the band's rectangle, in long double so that far ends keep their direction.
bool clipSegment(Pixel &a, Pixel &b, long double x0, long double y0, long double x1, long double y1)
{
    const long double dx = b.x - a.x, dy = b.y - a.y;
    long double t0 = 0, t1 = 1;
    const long double p[4] = {-dx, dx, -dy, dy};
    const long double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const long double t = q[k] / p[k];
        if (p[k] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    const Pixel start = a;
    if (t0 > 0) a = {start.x + t0 * dx, start.y + t0 * dy, true};
    if (t1 < 1) b = {start.x + t1 * dx, start.y + t1 * dy, true};
    return true;
}

// A second painter for the lines of a band: a 32-bit image of the target's width over the
// target rows [top, end), moved up by `top`, on which Qt draws lines without a lock per line.
struct SideLines {
    QPainter *painter;
    int top, end, targetHeight;
};

class LineBatch {
public:
    // With `band`, lines that cannot reach it are left out; without, all go to Qt as they are.
    LineBatch(QPainter &painter, const QRect &area, const QRect *band, const SideLines *side)
        : painter_(painter), side_(side), x0_(area.left() - clipBand), y0_(area.top() - clipBand),
          x1_(area.right() + clipBand), y1_(area.bottom() + clipBand)
    {
        if (band) {
            showX0_ = band->left() - cullMargin;
            showY0_ = band->top() - cullMargin;
            showX1_ = band->right() + cullMargin;
            showY1_ = band->bottom() + cullMargin;
        }
        lines_.reserve(capacity);
    }
    ~LineBatch() { flush(); }

    void add(Pixel a, Pixel b)
    {
        if (!a.valid || !b.valid) return;
        // A line's pixels lie within a pixel of the box of its ends.
        if ((a.x < showX0_ && b.x < showX0_) || (a.x > showX1_ && b.x > showX1_) ||
            (a.y < showY0_ && b.y < showY0_) || (a.y > showY1_ && b.y > showY1_))
            return;
        bool cut = false;
        if (!inside(a) || !inside(b)) {
            if (!clipSegment(a, b, x0_, y0_, x1_, y1_)) return;
            cut = true;
        }
        const QLineF line(static_cast<qreal>(a.x), static_cast<qreal>(a.y), static_cast<qreal>(b.x),
                          static_cast<qreal>(b.y));
        if (side_ && !cut && onSide(a.y, b.y)) {
            sideLines_.push_back(line);
            if (sideLines_.size() >= capacity) flush();
        } else {
            lines_.push_back(line);
            if (lines_.size() >= capacity) flush();
        }
    }

    // Lines already left to this band and cut; `toSide` ones go to the side image if any.
    void addCut(const std::vector<QLineF> &lines, bool toSide)
    {
        if (lines.empty()) return;
        QPainter &painter = toSide && side_ ? *side_->painter : painter_;
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }

    void flush()
    {
        if (!lines_.empty()) painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
        lines_.clear();
        if (!sideLines_.empty())
            side_->painter->drawLines(sideLines_.data(), static_cast<int>(sideLines_.size()));
        sideLines_.clear();
    }

private:
    static constexpr std::size_t capacity = 4096;
    bool inside(const Pixel &p) const
    {
        return p.x >= x0_ && p.x <= x1_ && p.y >= y0_ && p.y <= y1_;
    }
    // Whole-pixel ends that Qt cuts at neither image's edges, or at the same edge in both:
    // moved by whole rows, such a line has the very same pixels.
    bool onSide(long double ya, long double yb) const
    {
        const long double lo = std::min(ya, yb), hi = std::max(ya, yb);
        return (side_->top == 0 || lo >= side_->top) &&
               (side_->end == side_->targetHeight || hi <= side_->end - 1);
    }

    QPainter &painter_;
    const SideLines *side_;
    long double x0_, y0_, x1_, y1_;
    long double showX0_ = -inf, showY0_ = -inf, showX1_ = inf, showY1_ = inf;
    std::vector<QLineF> lines_, sideLines_;
};

// A label as an entity hands it to a band: its text cell's top left and its number.
struct BandLabel {
    int x, y;
    qint64 value;
};

// What one slice of a view's entities draws on one band, mapped and cut once for all bands.
struct BandShare {
    std::vector<QLineF> lines, sideLines; // sideLines suit the band's side image
    std::vector<BandLabel> labels;
};

// One band's shares of all slices, in table order: shares[slice * bands + band].
struct PreparedBand {
    const BandShare *shares;
    int slices, bands, band;
};

std::vector<std::int32_t> entriesByRank(const EntityTable &table)
{
    std::vector<std::int32_t> byRank(static_cast<std::size_t>(table.anzpoly), -1);
    for (std::int32_t i = 0; i < table.anzpoly; ++i)
        if (const std::int32_t nr = table.polys[i].nr; nr >= 0 && nr < table.anzpoly)
            byRank[static_cast<std::size_t>(nr)] = i;
    return byRank;
}

// A travel move's ends in drawing units.
struct Move {
    double fromX, fromY, toX, toY;
};

// The moves in the order they are drawn, gathered once for all the bands of a picture: each
// band then reads them in a row instead of looking every entry up in rank order.
std::vector<Move> travelMoves(const EntityTable &table, const PreviewOptions &options)
{
    std::vector<std::int32_t> byRank = entriesByRank(table);
    std::erase(byRank, -1);
    std::vector<Move> moves;
    moves.reserve(byRank.size() + table.job.fixed.size());
    // The machine's path: through the curves left in place too, each closed one left where
    // it began.
    forEachMachineMove(table, byRank, Tmypoi{options.startX, options.startY, 0},
                       [&](const Tmypoi &from, const Tmypoi &to) {
                           moves.push_back(Move{from.x, from.y, to.x, to.y});
                       });
    return moves;
}

// An entry's number in the picture: its place in the new order or in the file, counted
// among the entries drawn where they stand, so that the blocks' own entities count for none.
qint64 shownNumber(const EntityTable &table, std::int32_t i, const tpoly &p, bool oldOrder)
{
    const qint64 place = oldOrder ? qint64(i) : qint64(p.nr);
    const std::vector<std::int32_t> &body = table.job.bodyEntries;
    if (body.empty()) return place + 1;
    const auto before = std::lower_bound(body.begin(), body.end(), place) - body.begin();
    return place - before + 1;
}

// Outlines of placed cuts in one colour; with `cull`, those whose box misses
// `window` (drawing units) are left out.
template <class ToPixel>
void drawFixedCuts(QPainter &painter, const std::vector<FixedCut> &cuts, const CutJob &job,
                   Qt::GlobalColor colour, const QRect &area, const QRect *band,
                   const Extent &window, bool cull, const ToPixel &toPixel)
{
    painter.setPen(QPen(colour, 1));
    LineBatch lines(painter, area, band, nullptr);
    for (const FixedCut &c : cuts) {
        if (c.pointCount == 0) continue;
        const Tmypoi *pts = job.points.data() + c.firstPoint;
        if (cull) {
            Extent box;
            box.add(pts, c.pointCount);
            if (box.maxX < window.minX || box.minX > window.maxX || box.maxY < window.minY ||
                box.minY > window.maxY)
                continue;
        }
        Pixel last = toPixel(pts[0]);
        for (std::int32_t k = 1; k < c.pointCount; ++k) {
            const Pixel next = toPixel(pts[k]);
            lines.add(last, next);
            last = next;
        }
    }
}

// With `moves`, those whose ends both lie above or both below `rows` (drawing units) are
// left out before they are mapped.
template <class ToPixel>
void drawTravel(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                const QRect &area, const QRect *band, const SideLines *side,
                const std::vector<Move> *moves, const Extent *rows, const ToPixel &toPixel)
{
    painter.setPen(QPen(Qt::red, 1));
    if (side) side->painter->setPen(QPen(Qt::red, 1));
    LineBatch hops(painter, area, band, side);
    if (moves) {
        // A row window inside the clamp range keeps its side of every clamped end.
        const bool cull =
            rows && std::fabs(rows->minY) < coordLimit && std::fabs(rows->maxY) < coordLimit;
        for (const Move &m : *moves) {
            if (cull && ((m.fromY < rows->minY && m.toY < rows->minY) ||
                         (m.fromY > rows->maxY && m.toY > rows->maxY)))
                continue;
            hops.add(toPixel(Tmypoi{m.fromX, m.fromY, 0}), toPixel(Tmypoi{m.toX, m.toY, 0}));
        }
        return;
    }
    std::vector<std::int32_t> byRank = entriesByRank(table);
    std::erase(byRank, -1);
    forEachMachineMove(table, byRank, Tmypoi{options.startX, options.startY, 0},
                       [&](const Tmypoi &from, const Tmypoi &to) {
                           hops.add(toPixel(from), toPixel(to));
                       });
}

} // namespace

QFont previewFont()
{
    static const QString family = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        if (QFontDatabase::families().contains(tahoma)) return tahoma;
        // Wine's metric-compatible Tahoma, which fontconfig does not list.
        const QString wine = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        if (QFile::exists(wine)) {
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
    const double ox = b.minX - 10, oy = b.minY - 10;
    return QSize(sizeFrom(static_cast<long double>(b.maxX) - ox, z),
                 sizeFrom(static_cast<long double>(b.maxY) - oy, z));
}

namespace {

// With an index the view asks it what it shows; without, it scans every entity. Only `shown`
// (a part of the exposed area, all of it when null) needs to come out right: a band's painter
// clips to it, but lines are cut at the same far bounds as for the whole area. Arc points come
// from `arcs`, or are computed afresh without it. Lines that `side` can take go there; the
// travel moves come from `moves` when given; the entities' lines and labels come from
// `prepared` when given.
void drawWith(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
              const QSize &surface, const QRect &exposed, const QRect *shownPart,
              const EntityIndex *index, ArcPointCache *arcs, const SideLines *side = nullptr,
              const std::vector<Move> *moves = nullptr, const LabelTarget *labelTarget = nullptr,
              const PreparedBand *prepared = nullptr)
{
    const QRect area = exposed & QRect(QPoint(0, 0), surface);
    if (area.isEmpty()) return;
    const QRect shown = shownPart ? *shownPart & area : area;
    if (shown.isEmpty()) return;

    const ViewMap toPixel(index ? index->bounds() : tableBounds(table), options, surface);
    const long double zoom = toPixel.zoom;
    auto unitsWindow = [&](int w, int h) { return toPixel.unitsWindow(shown, w, h); };

    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    if (side) {
        side->painter->setRenderHint(QPainter::Antialiasing, false);
        side->painter->setPen(QPen(Qt::black, 1));
    }

    if (!table.job.points.empty()) {
        // The curves left in place, grey and unnumbered, under the sorted ones: on the target
        // itself, as the side image keeps only black and red.
        drawFixedCuts(painter, table.job.fixed, table.job, Qt::gray, area,
                      shownPart ? &shown : nullptr, zoom > 0 ? unitsWindow(0, 0) : Extent(),
                      zoom > 0, toPixel);
        // The parts whole, as their blocks place them; their outlines and numbers below.
        drawFixedCuts(painter, table.job.partCuts, table.job, Qt::black, area,
                      shownPart ? &shown : nullptr, zoom > 0 ? unitsWindow(0, 0) : Extent(),
                      zoom > 0, toPixel);
        painter.setPen(QPen(Qt::black, 1));
    }
    {
        LineBatch lines(painter, area, shownPart ? &shown : nullptr, side);
        LabelWriter labels(painter, labelTarget);
        const int labelW = options.hideNumbers ? 0 : labels.maxWidth();
        const int labelH = options.hideNumbers ? 0 : labels.height();

        // Drawing units an entity's box must reach to show, label included; zoom <= 0 maps all.
        const bool cull = zoom > 0;
        const Extent window = cull ? unitsWindow(labelW, labelH) : Extent();
        auto outside = [&](const Extent &box) {
            return box.maxX < window.minX || box.minX > window.maxX || box.maxY < window.minY ||
                   box.minY > window.maxY;
        };

        Tmypoi fresh[11];
        auto drawEntity = [&](std::int32_t i) {
            const tpoly &p = table.polys[i];
            const Tmypoi *pts = p.psData;
            std::int32_t n;
            if (isArc(p)) {
                if (!p.psData) return;
                if (cull && outside(arcBox(p))) return;
                if (arcs) {
                    pts = arcs->points(table, i);
                } else {
                    arcPoints(arcRecipeOf(p), fresh);
                    pts = fresh;
                }
                n = 11;
            } else {
                n = storedCount(p);
                if (n == 0) return; // no points, so no label position either
                if (cull) {
                    Extent box;
                    box.add(pts, n);
                    if (outside(box)) return;
                }
            }

            const Pixel first = toPixel(pts[0]);
            Pixel last = first;
            for (std::int32_t k = 1; k < n; ++k) {
                const Pixel next = toPixel(pts[k]);
                lines.add(last, next);
                last = next;
            }
            if (p.isclosed && n > 1) lines.add(last, first);

            if (!options.hideNumbers && first.valid) {
                const Pixel &at = first;
                // Labels that start this far out cannot reach a 32-bit surface.
                constexpr long double far = 1 << 30;
                if (std::fabs(at.x) < far && std::fabs(at.y) < far) {
                    const qint64 value = shownNumber(table, i, p, options.oldOrder);
                    // Whole numbers below 2^30: through double, without the x87's slow
                    // truncation.
                    labels.add(static_cast<int>(static_cast<double>(at.x)),
                               static_cast<int>(static_cast<double>(at.y)), value, shown);
                }
            }
        };
        const bool windowIsNumber = !std::isnan(window.minX) && !std::isnan(window.maxX) &&
                                    !std::isnan(window.minY) && !std::isnan(window.maxY);
        if (prepared) {
            for (int c = 0; c < prepared->slices; ++c) {
                const BandShare &share =
                    prepared->shares[std::size_t(c) * prepared->bands + prepared->band];
                lines.addCut(share.lines, false);
                lines.addCut(share.sideLines, true);
                for (const BandLabel &label : share.labels)
                    labels.add(label.x, label.y, label.value, shown);
            }
        } else if (index && cull && windowIsNumber) {
            index->forEachIn(window, drawEntity);
        } else {
            for (std::int32_t i = 0; i < table.anzpoly; ++i)
                drawEntity(i);
        }
    }
    if (options.travel) {
        const Extent rows = zoom > 0 ? unitsWindow(0, 0) : Extent();
        drawTravel(painter, table, options, area, shownPart ? &shown : nullptr, side, moves,
                   zoom > 0 ? &rows : nullptr, toPixel);
    }
    painter.restore();
}

} // namespace

void drawPreview(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                 const QSize &surface, const QRect &exposed)
{
    drawWith(painter, table, options, surface, exposed, nullptr, &entityIndex(table), &arcCache());
}

void drawPreviewByScan(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
                       const QSize &surface, const QRect &exposed)
{
    drawWith(painter, table, options, surface, exposed, nullptr, nullptr, &arcCache());
}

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

// Qt blends lines into 8- and 24-bit images under one lock for all threads, but draws them
// into 32-bit ones directly. Lines and travel moves are opaque: where one lies, the last of
// them decides the pixel, whatever text lay below or above it (black text on black stays
// black), and the moves come after all lines.
void mergeSide(QImage &target, const QImage &side, int sideTop, int top, int bottom)
{
    constexpr QRgb black = 0xff000000, red = 0xffff0000;
    const int width = target.width();
    for (int y = top; y < bottom; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(side.constScanLine(y - sideTop));
        uchar *to = target.scanLine(y);
        if (target.format() == QImage::Format_Grayscale8) {
            for (int x = 0; x < width; ++x)
                if (from[x] == black) to[x] = 0;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            uchar *rgb = to + 3 * x;
            const bool moveBelow = rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 0;
            if (from[x] == red) {
                rgb[0] = 255;
                rgb[1] = rgb[2] = 0;
            } else if (from[x] == black && !moveBelow) {
                rgb[0] = rgb[1] = rgb[2] = 0;
            }
        }
    }
}

// Slices of the view's entities that are mapped at once; fixed, so that each keeps its arcs.
constexpr int mapSlices = 32;

// What the entity loop of drawWith() tests against for one band.
struct BandView {
    QRect shown;                                // surface pixels; empty: the band draws nothing
    Extent window;                              // drawing units an entity's box must reach
    long double showX0, showY0, showX1, showY1; // a line must reach them to be kept
    int sideTop, sideEnd;
    bool side; // the band has a side image for the lines that suit it
};

// The shares of every slice and band, kept by the caller's thread along with their room.
std::vector<BandShare> &shareScratch(std::size_t count)
{
    thread_local std::vector<BandShare> shares;
    if (shares.size() < count) shares.resize(count);
    return shares;
}

// Lines and labels that the bands' lists may hold at once, about 64 MB; a larger view is drawn
// band by band, each mapping its own entities.
constexpr std::size_t maxShared = std::size_t(1) << 21;
// Entities a view must reach for that pass to pay.
constexpr std::size_t minShared = 1024;

// Maps each entity of `order` once and hands each band the lines and labels that drawWith()
// would draw there for it, with the same tests on the same values. False when they would not
// fit in maxShared; the lists are then let go.
bool mapForBands(const EntityTable &table, const PreviewOptions &options, const ViewMap &toPixel,
                 const QRect &area, const std::vector<BandView> &views, int targetHeight,
                 int labelHeight, const std::vector<std::int32_t> &order,
                 std::vector<std::unique_ptr<ArcPointCache>> *caches, BandShare *shares)
{
    const int count = static_cast<int>(views.size());
    const long double x0 = area.left() - clipBand, y0 = area.top() - clipBand;
    const long double x1 = area.right() + clipBand, y1 = area.bottom() + clipBand;
    std::atomic<std::size_t> held{0};
    std::atomic<bool> overflow{false};
    runBands(mapSlices, [&](int c) {
        std::size_t unreported = 0;
        BandShare *row = shares + std::size_t(c) * count;
        for (int k = 0; k < count; ++k) {
            row[k].lines.clear();
            row[k].sideLines.clear();
            row[k].labels.clear();
        }
        ArcPointCache *arcs = caches ? (*caches)[static_cast<std::size_t>(c)].get() : nullptr;
        // Ends by reference: copied, the 80-bit values would stall on their way through memory.
        auto addLine = [&](const Pixel &from, const Pixel &to, std::uint32_t reach) {
            const Pixel &a = from, &b = to;
            if (!a.valid || !b.valid) return;
            std::uint32_t kept = 0;
            for (std::uint32_t bits = reach; bits; bits &= bits - 1) {
                const BandView &v = views[static_cast<std::size_t>(std::countr_zero(bits))];
                if (!((a.x < v.showX0 && b.x < v.showX0) || (a.x > v.showX1 && b.x > v.showX1) ||
                      (a.y < v.showY0 && b.y < v.showY0) || (a.y > v.showY1 && b.y > v.showY1)))
                    kept |= bits & (0 - bits);
            }
            if (!kept) return;
            bool cut = false;
            auto inside = [&](const Pixel &p) {
                return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
            };
            QLineF line;
            if (!inside(a) || !inside(b)) {
                Pixel ca = a, cb = b;
                if (!clipSegment(ca, cb, x0, y0, x1, y1)) return;
                cut = true;
                line = QLineF(static_cast<qreal>(ca.x), static_cast<qreal>(ca.y),
                              static_cast<qreal>(cb.x), static_cast<qreal>(cb.y));
            } else {
                line = QLineF(static_cast<qreal>(a.x), static_cast<qreal>(a.y),
                              static_cast<qreal>(b.x), static_cast<qreal>(b.y));
            }
            // Unclipped ends, as a cut line never goes to the side image.
            const long double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            for (; kept; kept &= kept - 1) {
                const int k = std::countr_zero(kept);
                const BandView &v = views[static_cast<std::size_t>(k)];
                const bool onSide = v.side && !cut && (v.sideTop == 0 || lo >= v.sideTop) &&
                                    (v.sideEnd == targetHeight || hi <= v.sideEnd - 1);
                (onSide ? row[k].sideLines : row[k].lines).push_back(line);
                ++unreported;
            }
        };
        Tmypoi fresh[11];
        std::vector<Pixel> mapped(11);
        auto mapEntity = [&](std::int32_t i) {
            const tpoly &p = table.polys[i];
            const Tmypoi *pts = p.psData;
            std::int32_t n;
            Extent box;
            if (isArc(p)) {
                if (!p.psData) return;
                box = arcBox(p);
                n = 11;
            } else {
                n = storedCount(p);
                if (n == 0) return;
                box.add(pts, n);
            }
            std::uint32_t reach = 0;
            for (int k = 0; k < count; ++k) {
                const Extent &w = views[static_cast<std::size_t>(k)].window;
                if (!views[static_cast<std::size_t>(k)].shown.isEmpty() &&
                    !(box.maxX < w.minX || box.minX > w.maxX || box.maxY < w.minY ||
                      box.minY > w.maxY))
                    reach |= 1u << k;
            }
            if (!reach) return;
            if (isArc(p)) {
                if (arcs) {
                    pts = arcs->points(table, i);
                } else {
                    arcPoints(arcRecipeOf(p), fresh);
                    pts = fresh;
                }
            }
            if (mapped.size() < static_cast<std::size_t>(n)) mapped.resize(n);
            for (std::int32_t k = 0; k < n; ++k)
                mapped[k] = toPixel(pts[k]);
            for (std::int32_t k = 1; k < n; ++k)
                addLine(mapped[k - 1], mapped[k], reach);
            if (p.isclosed && n > 1) addLine(mapped[n - 1], mapped[0], reach);

            const Pixel &first = mapped[0];
            if (options.hideNumbers || !first.valid) return;
            constexpr long double far = 1 << 30;
            if (!(std::fabs(first.x) < far && std::fabs(first.y) < far)) return;
            const qint64 value = shownNumber(table, i, p, options.oldOrder);
            const int x = static_cast<int>(static_cast<double>(first.x));
            const int y = static_cast<int>(static_cast<double>(first.y));
            // The rows alone; LabelWriter::add() tests the whole label again in its band.
            for (; reach; reach &= reach - 1) {
                const int k = std::countr_zero(reach);
                const QRect &shown = views[static_cast<std::size_t>(k)].shown;
                if (!(y - cullMargin > shown.bottom() ||
                      y + labelHeight + cullMargin < shown.top())) {
                    row[k].labels.push_back(BandLabel{x, y, value});
                    ++unreported;
                }
            }
        };
        const std::size_t from = order.size() * std::size_t(c) / mapSlices;
        const std::size_t to = order.size() * std::size_t(c + 1) / mapSlices;
        constexpr std::size_t entryAhead = 16, pointsAhead = 8;
        for (std::size_t j = from; j < to; ++j) {
            if (j + entryAhead < to) __builtin_prefetch(&table.polys[order[j + entryAhead]]);
            if (j + pointsAhead < to)
                __builtin_prefetch(table.polys[order[j + pointsAhead]].psData);
            mapEntity(order[j]);
            if (unreported >= 1024) {
                if (held.fetch_add(unreported, std::memory_order_relaxed) + unreported > maxShared)
                    overflow.store(true, std::memory_order_relaxed);
                unreported = 0;
                if (overflow.load(std::memory_order_relaxed)) return;
            }
        }
    });
    if (!overflow.load(std::memory_order_relaxed)) return true;
    const std::size_t cells = std::size_t(mapSlices) * views.size();
    for (std::size_t k = 0; k < cells; ++k)
        shares[k] = BandShare();
    return false;
}

// The bands follow from the target rows alone: the thread count never shapes the pixels.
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
    uchar *const bits = target.bits();
    const int count = bandCount(rows.height());
    const int height = (rows.height() + count - 1) / count;
    const bool sideFormat =
        target.format() == QImage::Format_Grayscale8 || target.format() == QImage::Format_RGB888;
    const bool withSide = sideFormat && toTarget.type() == QTransform::TxNone;
    const int width = target.width();
    const std::vector<Move> moves =
        options.travel ? travelMoves(table, options) : std::vector<Move>();
    std::vector<std::unique_ptr<ArcPointCache>> *caches = nullptr;
    // Moved by whole pixels, a label's glyphs can be stamped where Qt would have drawn them;
    // compared exactly, as QPointF's == is fuzzy and Qt floors glyph positions.
    auto whole = [](qreal v) { return std::fabs(v) < (1 << 30) && v == std::floor(v); };
    const bool wholeShift = whole(toTarget.dx()) && whole(toTarget.dy());
    const QPoint shift =
        wholeShift ? QPoint(static_cast<int>(toTarget.dx()), static_cast<int>(toTarget.dy()))
                   : QPoint();
    const LabelStamps *stamps =
        !options.hideNumbers && wholeShift ? LabelStamps::forFormat(target.format()) : nullptr;
    const QRect onTarget = toTarget.mapRect(area) & target.rect();

    // Each entity mapped once for all bands, where drawWith() would cull it per band.
    const ViewMap toPixel(index.bounds(), options, surface);
    std::vector<BandView> views(static_cast<std::size_t>(count));
    bool prepare = toPixel.zoom > 0;
    Extent reached;
    int labelHeight = 0;
    if (prepare) {
        // The face is the same for every view; made once, as it asks Qt for the font's tables.
        static const QSize cell = [] {
            const LabelFace face(previewFont());
            return QSize(face.maxWidth, face.height);
        }();
        labelHeight = cell.height();
        const int labelW = options.hideNumbers ? 0 : cell.width();
        const int labelH = options.hideNumbers ? 0 : cell.height();
        for (int k = 0; k < count; ++k) {
            BandView &v = views[static_cast<std::size_t>(k)];
            const int top = rows.top() + k * height;
            const int bottom = std::min(top + height, rows.bottom() + 1);
            v.shown = top >= bottom ? QRect()
                                    : back.mapRect(QRectF(QRect(0, top, width, bottom - top)))
                                              .toAlignedRect()
                                              .adjusted(-1, -1, 1, 1) &
                                          area;
            v.showX0 = v.shown.left() - cullMargin;
            v.showY0 = v.shown.top() - cullMargin;
            v.showX1 = v.shown.right() + cullMargin;
            v.showY1 = v.shown.bottom() + cullMargin;
            v.sideTop = std::max(0, top - sideMargin);
            v.sideEnd = std::min(target.height(), bottom + sideMargin);
            v.side = withSide && qint64(width) * (v.sideEnd - v.sideTop) * 4 <= maxSideBytes;
            if (v.shown.isEmpty()) continue;
            v.window = toPixel.unitsWindow(v.shown, labelW, labelH);
            const Extent &w = v.window;
            if (std::isnan(w.minX) || std::isnan(w.maxX) || std::isnan(w.minY) ||
                std::isnan(w.maxY))
                prepare = false; // drawWith() scans every entity for such a band
            reached.add(w.minX, w.minY);
            reached.add(w.maxX, w.maxY);
        }
        prepare = prepare && !reached.empty();
    }
    std::vector<BandShare> *shares = nullptr;
    // Most entities give a band a few lines: a view of far more than maxShared / 4 would not fit.
    // Below minShared the bands map their own entities as fast as a pass for all of them.
    const std::vector<std::int32_t> *order = prepare ? &index.collect(reached) : nullptr;
    if (order && order->size() >= minShared && order->size() <= maxShared / 4) {
        shares = &shareScratch(std::size_t(mapSlices) * count);
        if (!mapForBands(table, options, toPixel, area, views, target.height(), labelHeight, *order,
                         cacheArcs ? &bandArcCaches(mapSlices) : nullptr, shares->data()))
            shares = nullptr;
    }
    if (!shares && cacheArcs) caches = &bandArcCaches(count);
    runBands(count, [&](int k) {
        const int top = rows.top() + k * height;
        const int bottom = std::min(top + height, rows.bottom() + 1);
        if (top >= bottom) return;
        const QRect band(0, top, width, bottom - top);
        // A view of the whole buffer, not of the band's rows: Qt cuts lines at the bounds of
        // the device, and those must be the target's for the pixels to be the same.
        QImage view(bits, width, target.height(), target.bytesPerLine(), target.format());
        QPainter painter(&view);
        painter.setClipRect(band);
        painter.setTransform(toTarget);
        const QRect shown = back.mapRect(QRectF(band)).toAlignedRect().adjusted(-1, -1, 1, 1);

        const int sideTop = std::max(0, top - sideMargin);
        const int sideEnd = std::min(target.height(), bottom + sideMargin);
        QImage sideImage;
        QPainter sidePainter;
        SideLines side{&sidePainter, sideTop, sideEnd, target.height()};
        if (withSide && qint64(width) * (sideEnd - sideTop) * 4 <= maxSideBytes) {
            sideImage = QImage(width, sideEnd - sideTop, QImage::Format_RGB32);
            if (!sideImage.isNull()) {
                const QRect rowsOnSide(0, top - sideTop, width, bottom - top);
                sidePainter.begin(&sideImage);
                sidePainter.setClipRect(rowsOnSide);
                sidePainter.fillRect(rowsOnSide, Qt::white);
                sidePainter.translate(0, -sideTop);
            }
        }
        LabelTarget labelTarget{stamps, bits, target.bytesPerLine(), shift, band & onTarget};
        const PreparedBand prepared{shares ? shares->data() : nullptr, mapSlices, count, k};
        drawWith(painter, table, options, surface, exposed, &shown, &index,
                 caches ? (*caches)[static_cast<std::size_t>(k)].get() : nullptr,
                 sidePainter.isActive() ? &side : nullptr, options.travel ? &moves : nullptr,
                 stamps ? &labelTarget : nullptr, shares ? &prepared : nullptr);
        if (sidePainter.isActive()) {
            sidePainter.end();
            painter.end();
            mergeSide(view, sideImage, sideTop, top, bottom);
        }
    });
}

} // namespace

void drawPreviewInBands(QImage &target, const QTransform &toTarget, const EntityTable &table,
                        const PreviewOptions &options, const QSize &surface, const QRect &exposed)
{
    drawInBands(target, toTarget, table, options, surface, exposed, true);
}

namespace {

QImage renderWith(const EntityTable &table, const PreviewOptions &options, bool indexed)
{
    const QSize size = previewSize(table, options.zoom);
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
