#pragma once

#include "extent.h"
#include "previewrenderer.h"

#include <QtCore/QLineF>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <optional>

namespace preview {

// Past 2^64 % every size is at previewMaxSide anyway, and the mapping stays far from overflow.
inline constexpr long double zoomLimit = 18446744073709551616.0L;

// A one-pixel line with square caps, or a glyph's overhang, reaches at most this far past its box.
inline constexpr int cullMargin = 4;

// Far ends move onto this band: Qt's 26.6 fixed point holds it, and the shift is below 1/64 px.
inline constexpr long double clipBand = 1 << 22;

long double saneZoom(long double zoom);

// The side of the picture, in pixels, for an extent in drawing units at this zoom.
int sizeFrom(long double extent, long double zoom);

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

    // Whether the view culls at all: at zoom <= 0 every entity is mapped.
    bool culls() const { return zoom > 0; }

    // Drawing units that reach `shown`, with w x h pixels more to the left and above: a box
    // that misses them draws nothing there, nor does a label at its lower left corner.
    Extent unitsWindow(const QRect &shown, int w, int h) const;

    long double zoom;
    double ox, oy;
    long double bottom;
};

// Liang-Barsky against the band's rectangle, in long double so that far ends keep their direction.
bool clipSegment(Pixel &a, Pixel &b, long double x0, long double y0, long double x1,
                 long double y1);

// Pixels a line must reach to be kept: a line's pixels lie within a pixel of the box of its
// ends. Unbounded, every line is kept.
struct ShowBounds {
    long double x0 = -inf, y0 = -inf, x1 = inf, y1 = inf;

    static ShowBounds around(const QRect &shown)
    {
        return {static_cast<long double>(shown.left() - cullMargin),
                static_cast<long double>(shown.top() - cullMargin),
                static_cast<long double>(shown.right() + cullMargin),
                static_cast<long double>(shown.bottom() + cullMargin)};
    }
    bool misses(const Pixel &a, const Pixel &b) const
    {
        return (a.x < x0 && b.x < x0) || (a.x > x1 && b.x > x1) || (a.y < y0 && b.y < y0) ||
               (a.y > y1 && b.y > y1);
    }
};

// The far bounds that lines are cut at, around the area drawn; the same for every band of it.
struct ClipBounds {
    explicit ClipBounds(const QRect &area)
        : x0(area.left() - clipBand), y0(area.top() - clipBand), x1(area.right() + clipBand),
          y1(area.bottom() + clipBand)
    {
    }

    bool inside(const Pixel &p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }

    // The line as Qt gets it, cut when an end lies outside (then `cut` is set); false when
    // nothing of it is left. Ends by reference: copied, the 80-bit values would stall on their
    // way through memory.
    bool line(const Pixel &a, const Pixel &b, QLineF &out, bool &cut) const
    {
        if (inside(a) && inside(b)) {
            out = QLineF(static_cast<qreal>(a.x), static_cast<qreal>(a.y), static_cast<qreal>(b.x),
                         static_cast<qreal>(b.y));
            cut = false;
            return true;
        }
        Pixel ca = a, cb = b;
        if (!clipSegment(ca, cb, x0, y0, x1, y1)) return false;
        out = QLineF(static_cast<qreal>(ca.x), static_cast<qreal>(ca.y), static_cast<qreal>(cb.x),
                     static_cast<qreal>(cb.y));
        cut = true;
        return true;
    }

    long double x0, y0, x1, y1;
};

// One view as its stages share it: the exposed area of the surface, the part of it that must
// come out right, and the mapping.
struct ViewFrame {
    QRect area;
    QRect shown;
    // `shown`, when only it must come out right: lines that cannot reach it are left out.
    std::optional<QRect> band;
    ViewMap toPixel;

    // Drawing units a box must reach to show, with w x h pixels more for a label; none when
    // the view culls nothing.
    std::optional<Extent> window(int w, int h) const
    {
        if (!toPixel.culls()) return std::nullopt;
        return toPixel.unitsWindow(shown, w, h);
    }
};

} // namespace preview
