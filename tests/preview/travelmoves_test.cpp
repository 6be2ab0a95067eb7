#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

namespace {

// The travel moves follow the machine: through a curve left in place between two slots, in
// the banded picture as in the plain one.
TEST(TravelMoves, TravelGoesThroughTheCurvesLeftInPlace)
{
    EntityTable t;
    addPoly(t, {{0, 0}, {0, 100}}, false, 0);
    addPoly(t, {{100, 0}, {100, 100}}, false, 1);
    PreviewOptions o = opts(100);
    o.travel = true;
    const QImage direct = renderPreview(t, o);
    t.job.fixed.push_back({1, {{50, 0, 0}, {50, 0, 0}}});
    t.job.gathered = true;
    const QImage through = renderPreview(t, o);
    ASSERT_FALSE(through.isNull());
    EXPECT_GT(differingRows(direct, through), 0);
    EXPECT_EQ(differingRows(through, renderPreviewByScan(t, o)), 0);
}

} // namespace
