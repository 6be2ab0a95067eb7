#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <cmath>
#include <cstdint>

namespace {

// The curves left in place are drawn too, grey and unnumbered, and widen the picture to hold
// them; the banded picture is the plain one, also with many entities and the travel moves.
TEST(FixedCuts, DrawsTheCurvesLeftInPlaceInGrey)
{
    EntityTable t = mixedTable(3000, 700, 400);
    const QSize before = previewSize(t, 100);
    const std::int64_t first = static_cast<std::int64_t>(t.job.points.size());
    for (int k = 0; k <= 40; ++k)
        t.job.points.push_back({-300.0 + 10 * k, -200.0 + 200 * std::sin(k / 6.0), 0});
    t.job.fixed.push_back({0, {t.job.points[first], t.job.points.back()}, first, 41});
    t.job.gathered = true;
    EXPECT_GT(previewSize(t, 100).width(), before.width());
    EXPECT_GT(previewSize(t, 100).height(), before.height());
    PreviewOptions travel = opts(100);
    travel.travel = true;
    for (const PreviewOptions &o : {opts(100), opts(40, true), travel}) {
        const QImage fast = renderPreview(t, o);
        ASSERT_FALSE(fast.isNull());
        EXPECT_EQ(differingRows(fast, renderPreviewByScan(t, o)), 0) << o.travel;
        int grey = 0;
        const QImage rgb = fast.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                grey += qGray(rgb.pixel(x, y)) == qGray(QColor(Qt::gray).rgb());
        EXPECT_GT(grey, 100) << o.travel;
    }
}

} // namespace
