#include "entityturn.h"

#include "testutil.h"

#include <gtest/gtest.h>

// An open SPLINE reversed: control points, weights and fit points in the other order, the
// knots mirrored within their range, the tangents swapped and negated; every other pair in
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
                         " 22", "2", " 32", "0", " 13", "-1", " 23", "0", " 33", "0", " 40", "0",
                         " 40", "0", " 40", "0", " 40", "0.75", " 40", "1", " 40", "1", " 40",
                         "1", " 41", "4", " 41", "3", " 41", "2", " 41", "1", " 10", "3", " 20",
                         "0", " 30", "0", " 10", "2", " 20", "1", " 30", "0", " 10", "1", " 20",
                         "1", " 30", "0", " 10", "0", " 20", "0", " 30", "0", " 11", "7", " 21",
                         "8", " 11", "5", " 21", "6"}));
    // Only a start tangent: it becomes the end's.
    ASSERT_TRUE(turnEntityLines(crlf({"  0", "SPLINE", " 12", "1", " 40", "0", " 40", "2", " 10",
                                      "0", " 10", "1"}),
                                EntityKind::Spline, turnReversed, out));
    EXPECT_EQ(out, crlf({"  0", "SPLINE", " 13", "-1", " 40", "0", " 40", "2", " 10", "1", " 10",
                         "0"}));
    const std::string ragged =
        crlf({"  0", "SPLINE", " 10", "0", " 20", "0", " 10", "1", " 40", "0", " 40", "1"});
    out = "untouched";
    EXPECT_FALSE(turnEntityLines(ragged, EntityKind::Spline, turnReversed, out));
    EXPECT_EQ(out, "untouched");
}
