#include "entityturn.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    EntityKind kind;
    std::int32_t turn;
    std::vector<std::string> in, out; // empty out: left as it stands
};

const Case cases[] = {
    {"LineSwapsItsEnds",
     EntityKind::Line,
     turnReversed,
     {"0", "LINE", "5", "2A", "8", "L", " 10", "1.5", " 20", "2", " 30", "0", " 11", "7", " 21",
      "8", " 31", "0", "210", "0"},
     {"0", "LINE", "5", "2A", "8", "L", " 10", "7", " 20", "8", " 30", "0", " 11", "1.5", " 21",
      "2", " 31", "0", "210", "0"}},
    // A missing group is DXF's default: the one that is there names the other end now.
    {"LineWithOneZRenamesIt",
     EntityKind::Line,
     turnReversed,
     {"0", "LINE", "10", "1", "20", "2", "30", "5", "11", "3", "21", "4"},
     {"0", "LINE", "10", "3", "20", "4", "31", "5", "11", "1", "21", "2"}},
    // Vertex ids travel with their vertices; a segment's bulge and widths go to its other
    // end, the bulge negated and the widths swapped.
    {"LwPolylineReversed",
     EntityKind::LwPolyline,
     turnReversed,
     {"0", "LWPOLYLINE", "5", "F", "90", "3", "70", "0", "10", "0", "20", "0", "91", "1", "40",
      "1", "41", "2", "42", "0.5", "10", "5", "20", "0", "91", "2", "42", "-1", "10", "5", "20",
      "5", "91", "3", "210", "0"},
     {"0", "LWPOLYLINE", "5", "F", "90", "3", "70", "0", "10", "5", "20", "5", "91", "3", "42",
      "1", "10", "5", "20", "0", "91", "2", "40", "2", "41", "1", "42", "-0.5", "10", "0", "20",
      "0", "91", "1", "210", "0"}},
    {"LwPolylineRotated",
     EntityKind::LwPolyline,
     2,
     {"0", "LWPOLYLINE", "70", "1", "10", "0", "20", "0", "42", "1", "10", "5", "20", "0", "10",
      "5", "20", "5", "40", "3", "1001", "APP"},
     {"0", "LWPOLYLINE", "70", "1", "10", "5", "20", "5", "40", "3", "10", "0", "20", "0", "42",
      "1", "10", "5", "20", "0", "1001", "APP"}},
    // Each VERTEX block moves whole with its handle; only its segment groups change.
    {"PolylineReversed",
     EntityKind::Polyline,
     turnReversed,
     {"0", "POLYLINE", "5", "10", "66", "1", "70", "0", "0", "VERTEX", "5", "11", "10", "0", "20",
      "0", "42", "0.25", "70", "0", "0", "VERTEX", "5", "12", "10", "4", "20", "0", "70", "0", "0",
      "SEQEND", "5", "13"},
     {"0", "POLYLINE", "5", "10", "66", "1", "70", "0", "0", "VERTEX", "5", "12", "10", "4", "20",
      "0", "42", "-0.25", "70", "0", "0", "VERTEX", "5", "11", "10", "0", "20", "0", "70", "0",
      "0", "SEQEND", "5", "13"}},
    {"PolylineRotated",
     EntityKind::Polyline,
     1,
     {"0", "POLYLINE", "70", "1", "0", "VERTEX", "5", "A", "10", "0", "20", "0", "0", "VERTEX",
      "5", "B", "10", "1", "20", "0", "0", "VERTEX", "5", "C", "10", "1", "20", "1", "0", "SEQEND"},
     {"0", "POLYLINE", "70", "1", "0", "VERTEX", "5", "B", "10", "1", "20", "0", "0", "VERTEX",
      "5", "C", "10", "1", "20", "1", "0", "VERTEX", "5", "A", "10", "0", "20", "0", "0",
      "SEQEND"}},
    // Layouts the turn cannot keep to are written as they stand.
    {"LwPolylineWithGroupsBetweenVertices",
     EntityKind::LwPolyline,
     turnReversed,
     {"0", "LWPOLYLINE", "10", "0", "20", "0", "1001", "X", "10", "1", "20", "1"},
     {}},
    {"PolylineVertexWithoutPoint",
     EntityKind::Polyline,
     turnReversed,
     {"0", "POLYLINE", "0", "VERTEX", "10", "0", "20", "0", "0", "VERTEX", "70", "0", "0",
      "SEQEND"},
     {}},
    {"RotationPastTheLastVertex",
     EntityKind::LwPolyline,
     3,
     {"0", "LWPOLYLINE", "10", "0", "20", "0", "10", "1", "20", "1"},
     {}},
    {"ArcIsNeverTurned", EntityKind::Arc, turnReversed, {"0", "ARC", "10", "0"}, {}},
    // A y the capture gives to no point, or to the point before: as many as the x, but not
    // each after its own.
    {"SplineWithAYBeforeItsFirstX",
     EntityKind::Spline,
     turnReversed,
     {"0", "SPLINE", "20", "0", "10", "1", "20", "2", "10", "2"},
     {}},
    {"SplineFitPointsWithTwoYForOne",
     EntityKind::Spline,
     turnReversed,
     {"0", "SPLINE", "10", "0", "10", "1", "11", "1", "21", "2", "21", "3", "11", "2"},
     {}},
};

class EntityTurn : public testing::TestWithParam<Case> {};

TEST_P(EntityTurn, RewritesOnlyTheVertexData)
{
    const Case &c = GetParam();
    std::string out = "untouched";
    const bool turned = turnEntityLines(crlf(c.in), c.kind, c.turn, out);
    if (c.out.empty()) {
        EXPECT_FALSE(turned);
        EXPECT_EQ(out, "untouched");
    } else {
        ASSERT_TRUE(turned);
        EXPECT_EQ(out, crlf(c.out));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EntityTurn, testing::ValuesIn(cases),
                         [](const auto &param) { return std::string(param.param.name); });

// Turned twice, an entity is what it was: the sign of a bulge, widths and vertex order.
TEST(EntityTurnTwice, ReversingTwiceGivesTheLinesBack)
{
    for (const Case &c : cases) {
        if (c.out.empty() || c.turn != turnReversed) continue;
        std::string once, twice;
        ASSERT_TRUE(turnEntityLines(crlf(c.in), c.kind, turnReversed, once)) << c.name;
        ASSERT_TRUE(turnEntityLines(once, c.kind, turnReversed, twice)) << c.name;
        EXPECT_EQ(twice, crlf(c.in)) << c.name;
    }
}

} // namespace

// An open SPLINE reversed: control points, weights and fit points in the other order, the
// knots mirrored about zero, the tangents swapped and negated; every other pair in
// its place. One whose points lack a coordinate the others have is left as it stands.
TEST(EntityTurn, ReversesAnOpenSpline)
{
    const std::string spline =
        crlf({"  0", "SPLINE", "  5", "1F", " 70", "8", " 71", "2", " 12", "1", " 22", "0",
              " 32", "0", " 13", "0", " 23", "-2", " 33", "0", " 40", "0", " 40", "0", " 40",
              "0", " 40", "0.25", " 40", "1", " 40", "1", " 40", "1", " 41", "1", " 41", "2",
              " 41", "3", " 41", "4", " 10", "0", " 20", "0", " 30", "0", " 10", "1", " 20",
              "1", " 30", "0", " 10", "2", " 20", "1", " 30", "0", " 10", "3", " 20", "0",
              " 30", "0", " 11", "5", " 21", "6", " 11", "7", " 21", "8"});
    std::string out;
    ASSERT_TRUE(turnEntityLines(spline, EntityKind::Spline, turnReversed, out));
    EXPECT_EQ(out, crlf({"  0", "SPLINE", "  5", "1F", " 70", "8", " 71", "2", " 12", "0",
                         " 22", "2", " 32", "0", " 13", "-1", " 23", "0", " 33", "0", " 40", "-1",
                         " 40", "-1", " 40", "-1", " 40", "-0.25", " 40", "0", " 40", "0", " 40",
                         "0", " 41", "4", " 41", "3", " 41", "2", " 41", "1", " 10", "3", " 20",
                         "0", " 30", "0", " 10", "2", " 20", "1", " 30", "0", " 10", "1", " 20",
                         "1", " 30", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "7", " 21",
                         "8", " 11", "5", " 21", "6"}));
    // Only a start tangent: it becomes the end's.
    ASSERT_TRUE(turnEntityLines(crlf({"  0", "SPLINE", " 12", "1", " 40", "0", " 40", "2", " 10",
                                      "0", " 10", "1"}),
                                EntityKind::Spline, turnReversed, out));
    EXPECT_EQ(out, crlf({"  0", "SPLINE", " 13", "-1", " 40", "-2", " 40", "0", " 10", "1", " 10",
                         "0"}));
    // Turned twice, every line is back as it was.
    std::string back;
    ASSERT_TRUE(turnEntityLines(out, EntityKind::Spline, turnReversed, back));
    EXPECT_EQ(back, crlf({"  0", "SPLINE", " 12", "1", " 40", "0", " 40", "2", " 10", "0", " 10",
                          "1"}));
    const std::string ragged =
        crlf({"  0", "SPLINE", " 10", "0", " 20", "0", " 10", "1", " 40", "0", " 40", "1"});
    out = "untouched";
    EXPECT_FALSE(turnEntityLines(ragged, EntityKind::Spline, turnReversed, out));
    EXPECT_EQ(out, "untouched");
}
