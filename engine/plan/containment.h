#pragma once

#include "entitytable.h"

#include "chunkpool.h"
#include "largepages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// Whether q lies strictly inside the polygon through pts (closed from the last
// point to the first), by the even-odd rule: a point on the outline is not inside.
bool strictlyInside(const Tmypoi &q, std::span<const Tmypoi> pts);

// Whether the entry is a closed contour: a closed POLYLINE or LWPOLYLINE, or a CIRCLE.
bool isContour(const tpoly &p);

// Which entries lie inside which contours, among the given entries of a table:
// entry a lies inside contour b when every point of a lies strictly inside b's
// outline. Found through a grid of the contours' boxes, never by testing all pairs.
struct Containment {
    // For entry k of the given list, the positions in that list of the contours it
    // lies inside: containersOf(k).
    BulkVector<std::int64_t> start;
    BulkVector<std::int32_t> containers;
    // For each position, how many entries lie inside it.
    BulkVector<std::int32_t> innerCount;

    std::span<const std::int32_t> containersOf(std::size_t k) const
    {
        return {containers.data() + start[k], containers.data() + start[k + 1]};
    }

    // Instead of the lists above, when asked for with an order of the caller's: for each
    // place in that order, the list of the contours around its entry, null for none; each
    // list ends with a place of -1. The lists lie in the chunks of `lists` and in `longLists`.
    struct Around {
        std::int32_t place, position; // of a contour: in the caller's order, in the list
    };
    BulkVector<const Around *> aroundOf;
    std::size_t pairsByPlace = 0;
    std::unique_ptr<ChunkPool> lists;
    std::vector<std::unique_ptr<Around[]>> longLists; // longer than a chunk

    bool empty() const { return containers.empty() && pairsByPlace == 0; }
};

// How findContainment lists the contours around each entry: by position, or, when the
// caller gives an order, only by places in that order.
enum class ContainmentLists { ByPosition, ByPlace };

// members are table indices; the result speaks of positions in members. neighbourly, if
// given, is asked once for all positions in an order that keeps entries near each other in
// the plane together, such as a tree's; it may give none, and the search then sorts them.
Containment findContainment(const EntityTable &table, std::span<const std::int32_t> members,
                            const std::function<BulkVector<std::int32_t>()> &neighbourly = {},
                            ContainmentLists lists = ContainmentLists::ByPosition);
