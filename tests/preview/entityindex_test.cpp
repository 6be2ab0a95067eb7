#include "entitytable.h"
#include "previewrenderer.h"
#include "previewtestsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(EntityIndex, ViewsMatchTheFullScan)
{
    // Dense enough that labels overlap labels and lines, with lines across the whole sheet.
    const EntityTable t = mixedTable(6000, 1500, 900);
    for (long double zoom : {100.0L, 37.0L, 250.0L, 1000.0L}) {
        const QSize surface = previewSize(t, zoom);
        const int w = surface.width(), h = surface.height();
        const QRect exposed[] = {
            {(w - 400) / 2, (h - 300) / 2, 400, 300}, // the middle
            {0, h - 211, 333, 211},                   // the origin's corner
            {w - 150, -20, 300, 170},                 // past the top right
            {w / 3 + 7, h / 5 + 3, 97, 61},           // odd offsets
        };
        for (const PreviewOptions &o : {opts(zoom), opts(zoom, true), opts(zoom, false, true)}) {
            for (const QRect &r : exposed) {
                SCOPED_TRACE(testing::Message()
                             << "zoom " << double(zoom) << " old " << o.oldOrder << " hide "
                             << o.hideNumbers << " at " << r.x() << "," << r.y());
                EXPECT_EQ(differingRows(view(t, o, r, false), view(t, o, r, true)), 0);
            }
        }
    }
}

TEST(EntityIndex, FollowsATableRefilledInPlace)
{
    // Same object, same count, new places: the view must show the new entities.
    EntityTable t;
    auto fill = [&](double shift) {
        t.reset();
        for (int k = 0; k < 40; ++k)
            addPoly(t, {{k * 10 + shift, 0}, {k * 10 + shift, 100}}, false, k);
        addPoly(t, {{0, 0}, {500, 100}});
    };
    const QRect exposed(0, 0, 300, 120);
    for (double shift : {0.0, 5.0}) {
        fill(shift);
        EXPECT_EQ(
            differingRows(view(t, opts(100), exposed, false), view(t, opts(100), exposed, true)), 0)
            << shift;
    }
}

} // namespace
