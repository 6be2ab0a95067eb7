#pragma once

#include "entity.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// Where the machine enters and leaves one cut curve.
struct CutEnds {
    Tmypoi entry, exit;
};

// A SPLINE as its groups give it: flags (70), degree (71), knots (40), weights (41),
// control points (10/20/30) and fit points (11/21/31).
struct SplineData {
    std::int32_t flags = 0;
    std::int32_t degree = 3;
    std::vector<double> knots, weights;
    std::vector<Tmypoi> control, fit;
};

// An ELLIPSE: centre (10/20/30), major axis end relative to it (11/21/31), ratio (40),
// start and end parameter (41/42) and extrusion (210/220/230).
struct EllipseData {
    Tmypoi centre, major{1, 0, 0};
    double ratio = 1, start = 0, end = 6.283185307179586;
    Tmypoi extrusion{0, 0, 1};
};

// Takes one group of a SPLINE's or an ELLIPSE's; a value that does not read is ignored.
void takeSplineGroup(SplineData &s, int code, std::string_view value);
void takeEllipseGroup(EllipseData &e, int code, std::string_view value);

// The chord tolerance both the capture's outlines and the preview's curves are flattened to.
inline constexpr double curveChordTolerance = 0.01;
// The most points one flattened curve gets.
inline constexpr std::size_t mostCurvePoints = 4096;

// The curve as points no farther than the chord tolerance from it, first and last point
// its ends: a SPLINE through its knot spans (its fit points where it has no control points),
// an ELLIPSE from its start to its end parameter.
void flattenSpline(const SplineData &s, std::vector<Tmypoi> &out);
void flattenEllipse(const EllipseData &e, std::vector<Tmypoi> &out);

// The point of the curve at parameter t of its knot range; the knot vector must be valid.
Tmypoi splinePoint(const SplineData &s, double t);
// Whether degree, knots and weights make a curve that can be evaluated.
bool splineEvaluable(const SplineData &s);
// The first and last points: the fit points where it has them, else the curve at the ends of
// its knot range (for clamped knots the first and last control points themselves), else its
// first and last control points; none without points.
std::optional<CutEnds> splineEnds(const SplineData &s);
// Whether its ends, reversed, are exactly the other ends: fit points, clamped knots or the
// control polygon's ends, none of them evaluated.
bool splineEndsExact(const SplineData &s);
// Group 70 bit 1, or first and last points that coincide.
bool splineClosed(const SplineData &s, const CutEnds &ends);

Tmypoi ellipsePoint(const EllipseData &e, double t);
// Whether it spans the whole turn.
bool ellipseClosed(const EllipseData &e);
CutEnds ellipseEnds(const EllipseData &e);

// Whether every coordinate of both ends is finite.
bool finiteEnds(const CutEnds &ends);
