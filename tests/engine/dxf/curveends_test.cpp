#include "curveends.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectPoint(const Tmypoi &p, double x, double y, double z = 0)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

SplineData spline(int degree, std::vector<double> knots, std::vector<Tmypoi> control)
{
    SplineData s;
    s.degree = degree;
    s.knots = std::move(knots);
    s.control = std::move(control);
    return s;
}

} // namespace

TEST(SplineEnds, TheCurvesOwnFirstAndLastPoints)
{
    const std::vector<Tmypoi> four{{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 1}};
    struct Case {
        const char *name;
        SplineData s;
        Tmypoi entry, exit;
    } cases[] = {
        {"clamped cubic", spline(3, {0, 0, 0, 0, 1, 1, 1, 1}, four), four[0], four[3]},
        // Uniform knots: the range is [1, 2], where the line runs from 1/2 to 3/2 of the way.
        {"unclamped line", spline(1, {0, 1, 2, 3}, {{0, 0, 0}, {2, 0, 0}}), {0, 0, 0}, {2, 0, 0}},
        {"unclamped quadratic",
         spline(2, {0, 1, 2, 3, 4, 5}, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}),
         {1, 0, 0},
         {2, 1, 0}},
        // Bad knot vectors and weights: the first and last control points.
        {"too few knots", spline(3, {0, 0, 1, 1}, four), four[0], four[3]},
        {"falling knots", spline(3, {0, 0, 0, 0, 1, 0.5, 1, 1}, four), four[0], four[3]},
        {"empty range", spline(3, {0, 0, 0, 0, 0, 0, 0, 0}, four), four[0], four[3]},
        {"degree 0", spline(0, {0, 1, 2, 3, 4}, four), four[0], four[3]},
        {"not a number", spline(3, {0, 0, 0, 0, NAN, 1, 1, 1}, four), four[0], four[3]},
    };
    for (const Case &c : cases) {
        const auto ends = splineEnds(c.s);
        ASSERT_TRUE(ends) << c.name;
        expectPoint(ends->entry, c.entry.x, c.entry.y, c.entry.z);
        expectPoint(ends->exit, c.exit.x, c.exit.y, c.exit.z);
    }
    // Weights pull the curve but not its clamped ends; a zero weight falls back.
    SplineData w = spline(2, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    w.weights = {1, 5, 1};
    expectPoint(splinePoint(w, 0.5), 1, 2.5 / 3);
    w.weights = {1, 0, 1};
    EXPECT_FALSE(splineEvaluable(w));
    // Fit points come first; no points at all is no curve.
    SplineData fit = spline(3, {0, 0, 0, 0, 1, 1, 1, 1}, four);
    fit.fit = {{7, 7, 0}, {8, 9, 0}};
    expectPoint(splineEnds(fit)->entry, 7, 7);
    expectPoint(splineEnds(fit)->exit, 8, 9);
    EXPECT_FALSE(splineEnds(SplineData{}));
}

TEST(SplineEnds, ClosedByFlagOrByMeetingEnds)
{
    SplineData s = spline(1, {0, 0, 1, 1}, {{0, 0, 0}, {5, 0, 0}});
    EXPECT_FALSE(splineClosed(s, *splineEnds(s)));
    s.flags = 1;
    EXPECT_TRUE(splineClosed(s, *splineEnds(s)));
    s.flags = 8;
    s.control.back() = {0, 0, 0};
    EXPECT_TRUE(splineClosed(s, *splineEnds(s)));
}

TEST(EllipseEnds, FromItsGroups)
{
    EllipseData e;
    e.centre = {10, 20, 0};
    e.major = {4, 0, 0};
    e.ratio = 0.5;
    e.start = 0;
    e.end = M_PI / 2;
    EXPECT_FALSE(ellipseClosed(e));
    expectPoint(ellipseEnds(e).entry, 14, 20);
    expectPoint(ellipseEnds(e).exit, 10, 22);
    // Seen from below, the minor axis points the other way.
    e.extrusion = {0, 0, -1};
    expectPoint(ellipseEnds(e).exit, 10, 18);
    // The whole turn, in either spelling, ends where it began.
    for (const auto &[start, end] : {std::pair{0.0, 2 * M_PI}, {1.0, 1.0}, {-M_PI, M_PI}}) {
        e.start = start, e.end = end;
        EXPECT_TRUE(ellipseClosed(e)) << start << " " << end;
        expectPoint(ellipseEnds(e).exit, ellipseEnds(e).entry.x, ellipseEnds(e).entry.y);
    }
    // A zero ratio is a flat ellipse, a zero extrusion the default one: finite either way.
    e.ratio = 0;
    e.extrusion = {0, 0, 0};
    e.end = 2;
    EXPECT_TRUE(finiteEnds(ellipseEnds(e)));
}
