/*
 * Bounds the zoom, turns extents into picture sizes, turns a pixel rectangle back into drawing
 * units for the cull, and cuts far lines to a rectangle. ViewMap stores the zoom from saneZoom, so
 * the later steps work with a finite number.
 */
#include "viewmap.h"

namespace preview {

long double saneZoom(long double zoom)
{
    if (std::isnan(zoom)) return 0;
    return std::clamp(zoom, -zoomLimit, zoomLimit);
}

int sizeFrom(long double extent, long double zoom)
{
    // An extent of 20 at zoom 10 gives 2 + 10 = 12 pixels; a negative result becomes 0.
    const long double v = roundHalfEven(zoom * extent / 100) + 10;
    return static_cast<int>(std::clamp(v, 0.0L, static_cast<long double>(previewMaxSide)));
}

// Divides by zoom, so callers check culls() first. Rows grow downwards, so the lower pixel edge
// gives the smaller y.
Extent ViewMap::unitsWindow(const QRect &shown, int w, int h) const
{
    Extent units;
    const int margin = cullMargin;
    auto unitsX = [&](long double px) { return ox + px * 100 / zoom; };
    auto unitsY = [&](long double row) { return oy + (bottom - row) * 100 / zoom; };
    const long double xs[2] = {unitsX(shown.left() - w - margin), unitsX(shown.right() + margin)};
    const long double ys[2] = {unitsY(shown.bottom() + margin), unitsY(shown.top() - h - margin)};
    auto slack = [&](long double v, long double o) {
        return (std::fabs(v - o) + std::fabs(o)) * 0x1p-40L;
    };
    units.minX = static_cast<double>(xs[0] - slack(xs[0], ox));
    units.maxX = static_cast<double>(xs[1] + slack(xs[1], ox));
    units.minY = static_cast<double>(ys[0] - slack(ys[0], oy));
    units.maxY = static_cast<double>(ys[1] + slack(ys[1], oy));
    return units;
}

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
        // A negative p enters the rectangle and raises t0, a positive one leaves it and lowers t1:
        // from x = 0 to 10 against 2..6, t0 is 0.2 and t1 is 0.6.
        const long double t = q[k] / p[k];
        if (p[k] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    // Both cuts are measured from the old start, which the next line may overwrite.
    const Pixel start = a;
    if (t0 > 0) a = {start.x + t0 * dx, start.y + t0 * dy, true};
    if (t1 < 1) b = {start.x + t1 * dx, start.y + t1 * dy, true};
    return true;
}

} // namespace preview
