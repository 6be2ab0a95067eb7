#include "arcpoints.h"

#include "arena.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {
constexpr long double pi = 3.141592653589793238462643383279502884L;

// cos and sin of an angle in degrees. The angle is reduced to the nearest
// quarter turn first, which is exact in degrees and leaves the library only
// arguments within pi/4, where it needs no costly reduction of its own.
void cosSinDegreesOnce(double degrees, long double &c, long double &s)
{
    if (!std::isfinite(degrees)) {
        c = s = std::numeric_limits<long double>::quiet_NaN();
        return;
    }
    // fmod changes nothing within a turn, and a whole quarter needs no library.
    long double a = static_cast<long double>(degrees);
    if (!(std::fabs(a) < 360)) a = std::fmod(a, 360.0L);
    // rint rounds as nearbyint does (the rounding mode is never changed) without
    // saving and restoring the floating-point environment.
    long double quarter = std::rint(a / 90);
    long double rest = a - 90 * quarter; // exact, within [-45, 45]
    long double cx = 1, sx = rest;       // sin keeps the sign of a zero
    if (rest != 0) {
        long double x = pi * rest / 180;
        cx = std::cos(x), sx = std::sin(x);
    }
    switch (static_cast<int>(quarter) & 3) {
    case 0:
        c = cx, s = sx;
        break;
    case 1:
        c = -sx, s = cx;
        break;
    case 2:
        c = -cx, s = -sx;
        break;
    default:
        c = sx, s = -cx;
        break;
    }
}

// The same, remembered for the last angles seen on this thread: every CIRCLE asks
// for the same eleven, and most drawings repeat their angles.
void cosSinDegrees(double degrees, long double &c, long double &s)
{
    struct Known {
        std::uint64_t bits;
        bool valid;
        long double c, s;
    };
    thread_local Known known[64] = {};
    std::uint64_t bits;
    std::memcpy(&bits, &degrees, sizeof bits);
    Known &k = known[(bits ^ (bits >> 29) ^ (bits >> 47)) & 63];
    if (!k.valid || k.bits != bits) {
        cosSinDegreesOnce(degrees, k.c, k.s);
        k.bits = bits;
        k.valid = true;
    }
    c = k.c, s = k.s;
}

// Raised once per point until it exceeds the start, then it stays put.
double raisedEnd(const ArcRecipe &r, double end)
{
    return end > r.start ? end : static_cast<double>(static_cast<long double>(end) + 360);
}

Tmypoi arcPoint(const ArcRecipe &r, double end, int i)
{
    long double span = static_cast<long double>(end) - r.start;
    double angle = static_cast<double>(r.start + (i * span) / 10);
    long double c, s;
    cosSinDegrees(angle, c, s);
    return {static_cast<double>(r.centre.x + r.radius * c),
            static_cast<double>(r.centre.y + r.radius * s), r.centre.z};
}
} // namespace

void arcPoints(const ArcRecipe &r, Tmypoi out[11])
{
    double end = r.end;
    for (int i = 0; i < 11; ++i) {
        end = raisedEnd(r, end);
        out[i] = arcPoint(r, end, i);
    }
}

void arcEnds(const ArcRecipe &r, Tmypoi &first, Tmypoi &last)
{
    double end = raisedEnd(r, r.end);
    first = arcPoint(r, end, 0);
    for (int i = 1; i < 11; ++i)
        end = raisedEnd(r, end);
    last = arcPoint(r, end, 10);
}

ArcRecipe arcRecipeOf(const tpoly &p)
{
    ArcRecipe r;
    r.centre = p.psData[0];
    r.radius = p.psData[1].x;
    r.start = p.psData[1].y;
    r.end = p.psData[1].z;
    return r;
}

const Tmypoi *keepArcRecipe(Arena<Tmypoi> &points, const ArcRecipe &r)
{
    points.push(r.centre);
    points.push(Tmypoi{r.radius, r.start, r.end});
    return points.close();
}
