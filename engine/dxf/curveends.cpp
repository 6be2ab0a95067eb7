/*
 * Collects the groups of SPLINE and ELLIPSE entities into plain structs and works out from them
 * the curve's end points, whether it closes, and a polyline of it. The take functions fill a
 * struct one group at a time; after that the struct is only read. For a spline without fit points
 * splineEvaluable picks the path: once it passes, ends and polyline may come from splinePoint,
 * otherwise the control points stand in for the curve. Evaluation runs in long double and is
 * rounded to double in the result.
 */
#include "curveends.h"

#include "dxfnumber.h"
#include "placement.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr long double turn = 6.283185307179586476925286766559L;

// The tolerance grows with a's largest coordinate, from 2e-9 for a point at 1 to 1e-6 for one at
// 999, so that rounding far from the origin does not keep a closed curve open.
bool samePoint(const Tmypoi &a, const Tmypoi &b)
{
    const double scale = 1 + std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
    return std::fabs(a.x - b.x) <= 1e-9 * scale && std::fabs(a.y - b.y) <= 1e-9 * scale &&
           std::fabs(a.z - b.z) <= 1e-9 * scale;
}

// A weight list of the wrong length is ignored as a whole and the curve taken as non-rational, so
// splinePoint never indexes past the weights.
bool weighted(const SplineData &s)
{
    return s.weights.size() == s.control.size();
}

// The span i with knots[i] <= t < knots[i + 1] inside the knot range; at its end, the last
// span that is not empty.
std::size_t spanOf(const SplineData &s, double t)
{
    const std::size_t p = static_cast<std::size_t>(s.degree), n = s.control.size();
    std::size_t i = p;
    // With degree 1, three control points and knots 0 0 1 2 2, t = 1 moves i from 1 to 2, and t =
    // 2 stops there too because i + 1 < n holds it back.
    while (i + 1 < n && s.knots[i + 1] <= t)
        ++i;
    // Repeated knots before the end can leave i on a span of no width. Stepping back finds one
    // with width, which exists because splineEvaluable demands knots[p] < knots[n].
    while (i > p && s.knots[i] >= s.knots[i + 1])
        --i;
    return i;
}

// The first (last) degree + 1 knots equal: the curve starts (ends) at its control point.
bool clampedAtStart(const SplineData &s)
{
    const std::size_t p = static_cast<std::size_t>(s.degree);
    for (std::size_t i = 1; i <= p; ++i)
        if (s.knots[i] != s.knots[0]) return false;
    return true;
}

// The comparison is exact. A quadratic with knots 0 0 0 1 2 3 is clamped at its start but not at
// its end, so its last point has to be evaluated.
bool clampedAtEnd(const SplineData &s)
{
    const std::size_t p = static_cast<std::size_t>(s.degree), last = s.knots.size() - 1;
    for (std::size_t i = 1; i <= p; ++i)
        if (s.knots[last - i] != s.knots[last]) return false;
    return true;
}

} // namespace

bool splineEvaluable(const SplineData &s)
{
    const std::size_t n = s.control.size();
    if (s.degree < 1 || s.degree > 32 || n < static_cast<std::size_t>(s.degree) + 1) return false;
    if (s.knots.size() != n + static_cast<std::size_t>(s.degree) + 1) return false;
    for (std::size_t i = 0; i < s.knots.size(); ++i)
        if (!std::isfinite(s.knots[i]) || (i > 0 && s.knots[i] < s.knots[i - 1])) return false;
    const std::size_t p = static_cast<std::size_t>(s.degree);
    // The curve's range runs from knots[p] to knots[n], which for a cubic with 5 control points is
    // knots 3 to 5 of 0 to 8. An empty range has no span to evaluate.
    if (!(s.knots[p] < s.knots[n])) return false;
    // Positive weights cannot cancel each other out, which the division by w at the end of
    // splinePoint depends on.
    if (weighted(s))
        for (double w : s.weights)
            if (!(w > 0) || !std::isfinite(w)) return false;
    return true;
}

// Points enter as x*w, y*w, z*w and w, so the blending stays linear and the weight is divided out
// last. With degree 1, points at x = 0 and 10, knots 0 0 1 1 and t = 0.25, k is 1, a is 0.25 and x
// comes out as 2.5.
Tmypoi splinePoint(const SplineData &s, double t)
{
    // de Boor in homogeneous coordinates, in extended precision.
    const std::size_t p = static_cast<std::size_t>(s.degree);
    const std::size_t k = spanOf(s, t);
    const bool rational = weighted(s);
    std::vector<long double> d(4 * (p + 1));
    for (std::size_t j = 0; j <= p; ++j) {
        const Tmypoi &c = s.control[k - p + j];
        const long double w = rational ? s.weights[k - p + j] : 1;
        d[4 * j] = c.x * w, d[4 * j + 1] = c.y * w, d[4 * j + 2] = c.z * w, d[4 * j + 3] = w;
    }
    // j runs downward because d is overwritten in place: entry j needs entry j - 1 as the previous
    // round left it.
    for (std::size_t r = 1; r <= p; ++r)
        for (std::size_t j = p; j >= r; --j) {
            const long double lo = s.knots[j + k - p], hi = s.knots[j + 1 + k - r];
            const long double a = hi > lo ? (t - lo) / (hi - lo) : 0;
            for (int c = 0; c < 4; ++c)
                d[4 * j + c] = (1 - a) * d[4 * (j - 1) + c] + a * d[4 * j + c];
        }
    const long double w = d[4 * p + 3];
    return {static_cast<double>(d[4 * p] / w), static_cast<double>(d[4 * p + 1] / w),
            static_cast<double>(d[4 * p + 2] / w)};
}

std::optional<CutEnds> splineEnds(const SplineData &s)
{
    // Fit points win over control points here, whereas flattenSpline draws from the control points
    // when both are given.
    if (!s.fit.empty()) return CutEnds{s.fit.front(), s.fit.back()};
    if (s.control.empty()) return std::nullopt;
    if (!splineEvaluable(s)) return CutEnds{s.control.front(), s.control.back()};
    const std::size_t p = static_cast<std::size_t>(s.degree), n = s.control.size();
    return CutEnds{clampedAtStart(s) ? s.control.front() : splinePoint(s, s.knots[p]),
                   clampedAtEnd(s) ? s.control.back() : splinePoint(s, s.knots[n])};
}

bool splineEndsExact(const SplineData &s)
{
    return !s.fit.empty() || s.control.empty() || !splineEvaluable(s) ||
           (clampedAtStart(s) && clampedAtEnd(s));
}

bool splineClosed(const SplineData &s, const CutEnds &ends)
{
    return (s.flags & 1) != 0 || samePoint(ends.entry, ends.exit);
}

Tmypoi ellipsePoint(const EllipseData &e, double t)
{
    const UnitNormal n = unitExtrusion(e.extrusion);
    const long double nx = n.x, ny = n.y, nz = n.z;
    const long double mx = e.major.x, my = e.major.y, mz = e.major.z;
    // The minor axis: the extrusion across the major axis, scaled by the ratio.
    const long double r = e.ratio;
    // With major axis (2, 0, 0), extrusion (0, 0, 1) and ratio 0.5 this gives (0, 1, 0), the
    // offset from the centre at a quarter turn.
    const long double ix = r * (ny * mz - nz * my), iy = r * (nz * mx - nx * mz),
                      iz = r * (nx * my - ny * mx);
    const long double c = std::cos(static_cast<long double>(t)),
                      sn = std::sin(static_cast<long double>(t));
    return {static_cast<double>(e.centre.x + c * mx + sn * ix),
            static_cast<double>(e.centre.y + c * my + sn * iy),
            static_cast<double>(e.centre.z + c * mz + sn * iz)};
}

bool ellipseClosed(const EllipseData &e)
{
    const long double span = std::fmod(static_cast<long double>(e.end) - e.start, turn);
    // fmod keeps the sign of the difference: from 350 to 10 degrees it yields -340, and adding a
    // turn gives the 20 degrees really swept.
    const long double rest = span < 0 ? span + turn : span;
    // A full turn may leave a rest near 0 or just below a turn, hence both tests. A range that is
    // not finite counts as closed too, so flattenEllipse goes on with a finite span.
    return std::fabs(rest) < 1e-9L || std::fabs(rest - turn) < 1e-9L || !std::isfinite(rest);
}

CutEnds ellipseEnds(const EllipseData &e)
{
    const Tmypoi entry = ellipsePoint(e, e.start);
    // Copying the entry makes both ends equal to the last bit, which evaluating sine and cosine a
    // turn later need not do; CutCurveScan::placeCopy compares them with ==.
    return {entry, ellipseClosed(e) ? entry : ellipsePoint(e, e.end)};
}

bool finiteEnds(const CutEnds &ends)
{
    for (const Tmypoi &p : {ends.entry, ends.exit})
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

namespace {

void setIfReads(double &target, std::string_view value)
{
    if (auto v = parseDxfDecimal(value)) target = *v;
}

// Sets one coordinate of the last point of a list; one without a point before it is dropped.
void setLast(std::vector<Tmypoi> &points, int axis, std::string_view value)
{
    if (points.empty()) return;
    Tmypoi &p = points.back();
    setIfReads(axis == 1 ? p.y : p.z, value);
}

// Never less than the true distance from the chord, as the midpoint lies on it. The test in
// subdivide may therefore split once too often, but not stop too early on this middle.
long double distanceToChord(const Tmypoi &a, const Tmypoi &b, const Tmypoi &m)
{
    // The midpoint's distance from the chord's midpoint: enough for curves this smooth.
    const long double x = (static_cast<long double>(a.x) + b.x) / 2 - m.x,
                      y = (static_cast<long double>(a.y) + b.y) / 2 - m.y,
                      z = (static_cast<long double>(a.z) + b.z) / 2 - m.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Halves [t0, t1] until each piece's middle lies within the tolerance of its chord.
void subdivide(const SplineData &s, double t0, const Tmypoi &p0, double t1, const Tmypoi &p1,
               int depth, std::vector<Tmypoi> &out)
{
    const double tm = t0 + (t1 - t0) / 2;
    const Tmypoi pm = splinePoint(s, tm);
    // The first two levels split without measuring, because the middle of an S-shaped span can lie
    // right on its chord and would pass for a straight line.
    if (depth < 12 && out.size() < mostCurvePoints &&
        (depth < 2 || distanceToChord(p0, p1, pm) > curveChordTolerance)) {
        // p0 may refer to the last element of out, so it is read only on the way down to the first
        // push_back, which can move the vector's storage.
        subdivide(s, t0, p0, tm, pm, depth + 1, out);
        subdivide(s, tm, pm, t1, p1, depth + 1, out);
        return;
    }
    // Only the far end is added; the near one is already in out, from the caller or from the piece
    // before.
    out.push_back(p1);
}

} // namespace

void takeSplineGroup(SplineData &s, int code, std::string_view v)
{
    switch (code) {
    case 70:
        if (auto f = parseDxfInteger(v)) s.flags = *f;
        break;
    case 71:
        if (auto d = parseDxfInteger(v)) s.degree = *d;
        break;
    case 40:
        if (auto k = parseDxfDecimal(v)) s.knots.push_back(*k);
        break;
    case 41:
        if (auto w = parseDxfDecimal(v)) s.weights.push_back(*w);
        break;
    case 10:
        // The x group opens a point with y and z at 0, and the groups for y and z fill in the
        // point opened last, so an omitted z stays 0.
        if (auto x = parseDxfDecimal(v)) s.control.push_back({*x, 0, 0});
        break;
    case 20:
    case 30:
        // Integer division yields the axis: 20 gives 1 for y, 30 gives 2 for z, and 21 and 31
        // below give the same.
        setLast(s.control, code / 10 - 1, v);
        break;
    case 11:
        if (auto x = parseDxfDecimal(v)) s.fit.push_back({*x, 0, 0});
        break;
    case 21:
    case 31:
        setLast(s.fit, code / 10 - 1, v);
        break;
    default:
        break;
    }
}

void takeEllipseGroup(EllipseData &e, int code, std::string_view v)
{
    switch (code) {
    case 10:
        setIfReads(e.centre.x, v);
        break;
    case 20:
        setIfReads(e.centre.y, v);
        break;
    case 30:
        setIfReads(e.centre.z, v);
        break;
    case 11:
        setIfReads(e.major.x, v);
        break;
    case 21:
        setIfReads(e.major.y, v);
        break;
    case 31:
        setIfReads(e.major.z, v);
        break;
    case 40:
        setIfReads(e.ratio, v);
        break;
    case 41:
        setIfReads(e.start, v);
        break;
    case 42:
        setIfReads(e.end, v);
        break;
    case 210:
        setIfReads(e.extrusion.x, v);
        break;
    case 220:
        setIfReads(e.extrusion.y, v);
        break;
    case 230:
        setIfReads(e.extrusion.z, v);
        break;
    default:
        break;
    }
}

void flattenSpline(const SplineData &s, std::vector<Tmypoi> &out)
{
    out.clear();
    if (s.control.empty()) {
        // Only fit points: the polyline through them.
        for (std::size_t i = 0; i < s.fit.size() && i < mostCurvePoints; ++i)
            out.push_back(s.fit[i]);
        return;
    }
    if (!splineEvaluable(s)) {
        // The control polygon, as nothing better can be drawn from a broken knot vector.
        for (std::size_t i = 0; i < s.control.size() && i < mostCurvePoints; ++i)
            out.push_back(s.control[i]);
        return;
    }
    const std::size_t p = static_cast<std::size_t>(s.degree), n = s.control.size();
    out.push_back(splinePoint(s, s.knots[p]));
    for (std::size_t i = p; i < n && out.size() < mostCurvePoints; ++i) {
        const double t0 = s.knots[i], t1 = s.knots[i + 1];
        // Repeated knots make spans of no width. At least one span has width, so out holds two
        // points or more before its last one is replaced below, and the start survives.
        if (!(t1 > t0)) continue;
        subdivide(s, t0, out.back(), t1, splinePoint(s, t1), 0, out);
    }
    // The last point is the curve's end, also when the cap cut the spans short.
    out.back() = splinePoint(s, s.knots[n]);
}

void flattenEllipse(const EllipseData &e, std::vector<Tmypoi> &out)
{
    out.clear();
    long double span = std::fmod(static_cast<long double>(e.end) - e.start, turn);
    if (span < 0) span += turn;
    if (ellipseClosed(e)) span = turn;
    const long double mx = e.major.x, my = e.major.y, mz = e.major.z;
    const long double a = std::sqrt(mx * mx + my * my + mz * mz);
    // Steps whose chord stays within the tolerance of the major axis's circle.
    long double step = turn / 8;
    // A chord over the angle step strays from a circle of radius a by a * (1 - cos(step / 2)),
    // solved here for the tolerance. With a = 10 the step is about 0.0894, so a full turn takes 71
    // steps.
    if (a > curveChordTolerance && std::isfinite(a))
        step = std::min(step, 2 * std::acos(1 - static_cast<long double>(curveChordTolerance) / a));
    std::size_t n = std::isfinite(span) ? static_cast<std::size_t>(std::ceil(span / step)) : 1;
    // n steps make n + 1 points, hence the cap less one.
    n = std::clamp<std::size_t>(n, 1, mostCurvePoints - 1);
    for (std::size_t i = 0; i <= n; ++i)
        out.push_back(ellipsePoint(e, static_cast<double>(e.start + span * i / n)));
}
