#include "entitytable.h"
#include "sortrun.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string inEntities(const std::vector<std::string> &body)
{
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.insert(lines.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return lf(lines);
}

EntityTable capture(const std::vector<std::string> &body)
{
    EntityTable table;
    sortBytes(inEntities(body), table);
    return table;
}

void expectPoint(const Tmypoi &p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
    EXPECT_NEAR(p.z, z, 1e-12);
}

} // namespace

TEST(Capture, LineKeepsItsPairsAndTwoPoints)
{
    EntityTable t = capture({"  0", "LINE", "  8", "0", " 10", "1", " 20", "2",    " 30", "3",
                             " 11", "4",    " 21", "5", " 31", "6", "  0", "TEXT", "  1", "t"});
    ASSERT_EQ(t.anzpoly, 1);
    EXPECT_EQ(t.code(0), crlf({"  0", "LINE", "  8", "0", " 10", "1", " 20", "2", " 30", "3", " 11",
                               "4", " 21", "5", " 31", "6"}));
    EXPECT_EQ(t.kindName(0), "LINE");
    PointList ps = t.ps(0);
    ASSERT_EQ(ps.size(), 2);
    expectPoint(ps[0], 1, 2, 3);
    expectPoint(ps[1], 4, 5, 6);
    const tpoly &p = t.polys[0];
    EXPECT_EQ(p.reinx, 1);
    EXPECT_EQ(p.reiny, 2);
    EXPECT_EQ(p.reinz, 3);
    EXPECT_EQ(p.rausx, 4);
    EXPECT_EQ(p.rausy, 5);
    EXPECT_EQ(p.rausz, 6);
    EXPECT_FALSE(p.isclosed);
}

TEST(Capture, LwPolylineNeverCountsAsClosed)
{
    EntityTable t = capture({"0", "LWPOLYLINE", "70", "1", "10", "0", "20", "0", "10", "5", "20",
                             "0", "10", "5", "20", "5"});
    ASSERT_EQ(t.anzpoly, 1);
    ASSERT_EQ(t.ps(0).size(), 3);
    EXPECT_FALSE(t.polys[0].isclosed);
    EXPECT_EQ(t.polys[0].rausx, 5);
    EXPECT_EQ(t.polys[0].rausy, 5);
}

TEST(Capture, PolylineClosedFlagAndVertices)
{
    struct Case {
        const char *name;
        std::vector<std::string> header;
        std::string vertexFlags;
        bool closed;
    } cases[] = {
        {"header 70 odd closes", {"70", "1"}, "32", true},
        {"header 70 even stays open", {"70", "8"}, "1", false},
        {"no header 70: an odd vertex flag does not close", {}, "1", false},
        {"a later header 70 overrides", {"70", "1", "70", "0"}, "0", false},
        {"a trailing space fails the conversion", {"70", "1 "}, "0", false},
        {"leading spaces read", {"70", "     1"}, "0", true},
        {"hex", {"70", "$11"}, "0", true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> body = {"0", "POLYLINE", "10", "99", "20", "99", "30", "99"};
        body.insert(body.end(), c.header.begin(), c.header.end());
        for (int v = 0; v < 3; ++v) {
            std::string s = std::to_string(v + 1);
            body.insert(body.end(),
                        {"0", "VERTEX", "10", s, "20", s, "30", "0", "70", c.vertexFlags});
        }
        body.insert(body.end(), {"0", "SEQEND", "8", "0"});
        EntityTable t = capture(body);
        ASSERT_EQ(t.anzpoly, 1) << c.name;
        EXPECT_EQ(t.polys[0].isclosed, c.closed) << c.name;
        PointList ps = t.ps(0);
        ASSERT_EQ(ps.size(), 3) << c.name; // the header's own point is not one
        expectPoint(ps[0], 1, 1, 0);
        EXPECT_EQ(t.polys[0].rausx, c.closed ? 1 : 3) << c.name;
        // The SEQEND belongs to the stretch.
        EXPECT_NE(t.code(0).find("SEQEND\r\n8\r\n0"), std::string::npos);
    }
}

TEST(Capture, PolylineEdgeCases)
{
    // No VERTEX: no points, entry and exit 0, still counted.
    EntityTable t = capture({"0", "POLYLINE", "10", "5", "20", "5", "0", "SEQEND"});
    ASSERT_EQ(t.anzpoly, 1);
    EXPECT_EQ(t.ps(0).size(), 0);
    EXPECT_EQ(t.polys[0].reinx, 0);

    // Two POLYLINEs without SEQEND: the second starts a new entity.
    t = capture(
        {"0", "POLYLINE", "0", "VERTEX", "10", "1", "0", "POLYLINE", "0", "VERTEX", "10", "2"});
    ASSERT_EQ(t.anzpoly, 2);
    EXPECT_EQ(t.ps(1)[0].x, 2);

    // A VERTEX whose 10 fails sends its 20 and 30 to the previous vertex.
    t = capture({"0", "POLYLINE", "0", "VERTEX", "10", "1", "20", "1", "0", "VERTEX", "10", "1,5",
                 "20", "7", "30", "8", "0", "SEQEND"});
    ASSERT_EQ(t.ps(0).size(), 1);
    expectPoint(t.ps(0)[0], 1, 7, 8);
}

TEST(Capture, ValuesAndGroupCodes)
{
    // 010 is not group 10; a decimal comma or a tab fails; y before any point is dropped.
    EntityTable t = capture({"0", "LINE", "20", "9", "010", "7", "10", "1,5", "10", "\t2", "10",
                             " 12.5 ", "20", "3", "11", "4"});
    PointList ps = t.ps(0);
    ASSERT_EQ(ps.size(), 2);
    expectPoint(ps[0], 12.5, 3, 0);
    expectPoint(ps[1], 4, 0, 0);
    EXPECT_NE(t.code(0).find("010\r\n7\r\n"), std::string::npos);

    // Kind names are case-sensitive.
    t = capture({"0", "Line", "10", "1", "0", "polyline"});
    EXPECT_EQ(t.anzpoly, 0);
}

TEST(Capture, ArcAndCirclePoints)
{
    struct Case {
        const char *kind;
        double start, end;
        double first, last; // angles in degrees
    } cases[] = {
        {"ARC", 0, 90, 0, 90},      {"ARC", 270, 90, 270, 450}, {"ARC", 30, 30, 30, 390},
        {"ARC", 400, 10, 400, 730}, // raised once per point until it exceeds the start
        {"CIRCLE", 45, 90, 0, 360},
    };
    for (const Case &c : cases) {
        EntityTable t = capture({"0", c.kind, "10", "0", "20", "0", "30", "2", "40", "1", "50",
                                 std::to_string(c.start), "51", std::to_string(c.end)});
        ASSERT_EQ(t.anzpoly, 1);
        PointList ps = t.ps(0);
        ASSERT_EQ(ps.size(), 11);
        for (int i = 0; i <= 10; ++i) {
            double a = (c.first + i * (c.last - c.first) / 10) * M_PI / 180;
            expectPoint(ps[i], std::cos(a), std::sin(a), 2);
        }
        const tpoly &p = t.polys[0];
        EXPECT_EQ(p.reinx, ps[0].x);
        EXPECT_EQ(p.rausy, ps[10].y);
        EXPECT_FALSE(p.isclosed);
    }
}

TEST(Capture, ArcValuesStartFromZeroForEachEntity)
{
    // The second ARC has no centre and no radius: it takes 0, not the first one's.
    EntityTable t = capture({"0", "ARC", "10", "100", "20", "100", "40", "5", "50", "0", "51", "90",
                             "0", "ARC", "50", "0", "51", "90"});
    ASSERT_EQ(t.anzpoly, 2);
    for (const Tmypoi &p : t.ps(1))
        expectPoint(p, 0, 0, 0);
}

TEST(Capture, EndOfInput)
{
    // An entity that runs to the end keeps all its pairs.
    EntityTable t;
    sortBytes(lf({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "1"}), t);
    ASSERT_EQ(t.anzpoly, 1);
    EXPECT_EQ(t.code(0), crlf({"0", "LINE", "10", "1"}));
    // A start pair that is the last pair: exactly its two lines, no points.
    sortBytes(lf({"0", "SECTION", "2", "ENTITIES", "0", "CIRCLE"}), t);
    ASSERT_EQ(t.anzpoly, 1);
    EXPECT_EQ(t.code(0), crlf({"0", "CIRCLE"}));
    // A second run starts from an empty table.
    sortBytes(lf({"0", "SECTION", "2", "ENTITIES", "0", "LINE"}), t);
    ASSERT_EQ(t.anzpoly, 1);
    EXPECT_EQ(t.ps(0).size(), 0);
    EXPECT_EQ(t.polys[0].reinx, 0);
}

TEST(Capture, ManyEntitiesAndPoints)
{
    std::vector<std::string> body;
    for (int i = 0; i < 2500; ++i)
        body.insert(body.end(), {"0", "LINE", "10", std::to_string(i)});
    body.insert(body.end(), {"0", "LWPOLYLINE"});
    for (int i = 0; i < 25; ++i)
        body.insert(body.end(), {"10", std::to_string(i), "20", "1"});
    EntityTable t = capture(body);
    ASSERT_EQ(t.anzpoly, 2501);
    EXPECT_EQ(t.ps(2499)[0].x, 2499);
    ASSERT_EQ(t.ps(2500).size(), 25);
    EXPECT_EQ(t.ps(2500)[24].x, 24);
}

// Containment without a preview: a LINE of two points keeps none, and ps() gives its
// entry and exit, which are those points; a LINE of any other count keeps its own.
TEST(Capture, LineOfTwoPointsGivesItsEndsWithoutKeepingThem)
{
    struct Case {
        const char *name;
        std::vector<std::string> body;
        std::vector<Tmypoi> points;
        bool kept;
    } cases[] = {
        {"two points",
         {"  0", "LINE", " 10", "1", " 20", "2", " 30", "3", " 11", "4", " 21", "5", " 31", "6"},
         {{1, 2, 3}, {4, 5, 6}},
         false},
        {"three points",
         {"  0", "LINE", " 10", "1", " 10", "7", " 20", "8", " 11", "4"},
         {{1, 0, 0}, {7, 8, 0}, {4, 0, 0}},
         true},
    };
    for (const Case &c : cases) {
        TempDir dir;
        writeFile(dir.path("in.dxf"), inEntities(c.body));
        SortSettings settings;
        settings.keepPoints = false;
        settings.plan.innerFirst = true;
        EntityTable t;
        ASSERT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, t).ok()) << c.name;
        ASSERT_EQ(t.anzpoly, 1) << c.name;
        EXPECT_EQ(t.polys[0].psData != nullptr, c.kept) << c.name;
        const PointList ps = t.ps(0);
        ASSERT_EQ(ps.size(), static_cast<std::int32_t>(c.points.size())) << c.name;
        for (std::int32_t i = 0; i < ps.size(); ++i)
            expectPoint(ps[i], c.points[i].x, c.points[i].y, c.points[i].z);
    }
}

// Regression: an LWPOLYLINE whose last vertex the capture gives a y or z from a group
// outside the vertex pairs (a 21, or a 20 after other groups) was turned, and that group then
// set the y of another vertex. Such a polyline keeps its direction and start.
TEST(Capture, LwPolylineWithAPointGroupOutsideItsVerticesIsNeverTurned)
{
    const std::vector<std::string> head = {"  0", "LWPOLYLINE", " 70", "0",  " 10", "0",
                                           " 20", "0",          " 10", "10", " 20", "0"};
    struct Case {
        const char *name;
        std::vector<std::string> tail;
        bool fixed;
    } cases[] = {
        {"vertices alone", {}, false},
        {"widths and a bulge inside the vertex", {" 40", "1", " 42", "0.5", " 30", "2"}, false},
        {"a 21 after the vertices", {" 21", "330"}, true},
        {"a 31 after the vertices", {" 31", "4"}, true},
        {"a 20 after another group", {" 43", "0", " 20", "330"}, true},
        {"a 30 after another group", {"999", "x", " 30", "7"}, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> body = head;
        body.insert(body.end(), c.tail.begin(), c.tail.end());
        TempDir dir;
        writeFile(dir.path("in.dxf"), inEntities(body));
        SortSettings settings;
        settings.plan.reverse = true;
        EntityTable t;
        ASSERT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, t).ok()) << c.name;
        ASSERT_EQ(t.anzpoly, 1) << c.name;
        EXPECT_EQ(t.polys[0].fixedLayout, c.fixed) << c.name;
        EXPECT_EQ(canReverse(t.polys[0]), !c.fixed) << c.name;
    }
}

namespace {

EntityTable captureCurves(const std::vector<std::string> &body, bool curves = true)
{
    TempDir dir;
    writeFile(dir.path("in.dxf"), inEntities(body));
    SortSettings settings;
    settings.plan.curves = curves;
    EntityTable table;
    EXPECT_TRUE(sortDxf(dir.path("in.dxf"), dir.path("out.dxf"), settings, table).ok());
    return table;
}

} // namespace

// SPLINE and ELLIPSE are captured only with the curves: their own ends, closed ones ending
// where they began, and points that lie on the curve within the chord tolerance.
TEST(Capture, CurvesWithTheirEndsAndFlattenedPoints)
{
    const std::vector<std::string> body = {
        // A clamped quadratic from (0, 0) over (5, 10) to (10, 0): y = 2x - x^2 / 5.
        "  0", "SPLINE", "  8", "0", " 70", "8", " 71", "2", " 40", "0", " 40", "0", " 40", "0",
        " 40", "1", " 40", "1", " 40", "1", " 10", "0", " 20", "0", " 10", "5", " 20", "10",
        " 10", "10", " 20", "0",
        // A quarter of an ellipse about (50, 0), half axes 20 and 10.
        "  0", "ELLIPSE", " 10", "50", " 20", "0", " 11", "20", " 21", "0", " 40", "0.5", " 41",
        "0", " 42", "1.5707963267948966",
        // A whole one: closed.
        "  0", "ELLIPSE", " 10", "0", " 20", "50", " 11", "0", " 21", "8", " 40", "0.25",
        "  0", "LINE", " 10", "0", " 20", "0", " 11", "1", " 21", "1"};
    EXPECT_EQ(captureCurves(body, false).anzpoly, 1);
    const EntityTable t = captureCurves(body);
    ASSERT_EQ(t.anzpoly, 4);
    expectPoint({t.polys[0].reinx, t.polys[0].reiny, t.polys[0].reinz}, 0, 0, 0);
    expectPoint({t.polys[0].rausx, t.polys[0].rausy, t.polys[0].rausz}, 10, 0, 0);
    const PointList spline = t.ps(0);
    ASSERT_GT(spline.size(), 8);
    for (const Tmypoi &p : spline)
        EXPECT_NEAR(p.y, 2 * p.x - p.x * p.x / 5, 1e-9);
    for (int i = 1; i < spline.size(); ++i) {
        // Each chord's middle within the tolerance of the parabola.
        const double mx = (spline[i - 1].x + spline[i].x) / 2, my = (spline[i - 1].y + spline[i].y) / 2;
        EXPECT_LE(std::fabs(my - (2 * mx - mx * mx / 5)), 0.011);
    }
    expectPoint({t.polys[1].reinx, t.polys[1].reiny, 0}, 70, 0, 0);
    expectPoint({t.polys[1].rausx, t.polys[1].rausy, 0}, 50, 10, 0);
    EXPECT_FALSE(t.polys[1].isclosed);
    for (const Tmypoi &p : t.ps(1))
        EXPECT_NEAR((p.x - 50) * (p.x - 50) / 400 + p.y * p.y / 100, 1, 1e-9);
    EXPECT_TRUE(t.polys[2].isclosed);
    expectPoint({t.polys[2].rausx, t.polys[2].rausy, 0}, 0, 58, 0);
}
