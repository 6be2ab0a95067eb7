#include "placement.h"

#include <gtest/gtest.h>

namespace {

void expectPoint(const Tmypoi &p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

} // namespace

TEST(Placement, OfAnInsertsGridCopies)
{
    InsertData insert;
    insert.at = {100, 50, 0};
    insert.sx = 2, insert.sy = 3, insert.sz = 1;
    insert.rotation = 90;
    const Tmypoi base{1, 1, 0};
    // (2, 1) is one to the right of the base: scaled to 2, turned to point up.
    expectPoint(Placement::ofInsert(insert, base, 0, 0).apply({2, 1, 0}), 100, 52, 0);
    expectPoint(Placement::ofInsert(insert, base, 0, 0).apply({1, 2, 0}), 97, 50, 0);
    // The grid's spacing turns with the rotation.
    insert.columnSpacing = 10, insert.rowSpacing = 20;
    expectPoint(Placement::ofInsert(insert, base, 1, 2).apply({1, 1, 0}), 80, 70, 0);
    // Seen from below: x runs the other way.
    InsertData below;
    below.at = {5, 0, 3};
    below.extrusion = {0, 0, -1};
    expectPoint(Placement::ofInsert(below, {0, 0, 0}, 0, 0).apply({1, 2, 0}), -6, 2, -3);
    // Nested: the inner placement first.
    InsertData shift;
    shift.at = {1, 0, 0};
    const Placement twice =
        Placement::ofInsert(insert, base, 0, 0).after(Placement::ofInsert(shift, {}, 0, 0));
    expectPoint(twice.apply({1, 1, 0}), 100, 52, 0);
}
