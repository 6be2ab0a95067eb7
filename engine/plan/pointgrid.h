#pragma once

#include "largepages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Point3 {
    double x, y, z;
};

// The nearest points to a query, exactly, through a uniform grid over x and y with about
// two points a cell: on points spread over a sheet it is built in one sort and asked in
// a few cells, where a tree is built serially and walked down for every query.
class PointGrid {
public:
    // False when the grid would not pay, and nothing is built: a point that is not
    // finite, points at more than one z (the grid bounds distances in x and y only), or
    // points crowded into few cells, where each query would scan them all.
    bool build(std::span<const Point3> pts);
    // The z of every point, once built.
    double z() const { return z_; }

    // The points in the order of their cells: neighbouring ones lie near each other.
    std::span<const std::uint32_t> byCell() const { return {index_.data(), index_.size()}; }

    // The want nearest points to q by squared 3-D distance, nearest first, ties by number:
    // their numbers in found and squared distances in dist. Returns how many, fewer only
    // when there are fewer points; or gaveUp once more than mostCells cells were scanned,
    // as for a query far outside the points or in a wide empty stretch among them, which
    // a tree answers sooner. q must be finite.
    static constexpr std::size_t gaveUp = std::size_t(-1);
    std::size_t nearest(const Point3 &q, std::size_t want, std::uint32_t *found, double *dist,
                        std::size_t mostCells = 1024) const;

private:
    std::int64_t cellX(double x) const;
    std::int64_t cellY(double y) const;

    double minX_ = 0, minY_ = 0, cellW_ = 1, cellH_ = 1, slack_ = 0, z_ = 0;
    std::int64_t nx_ = 1, ny_ = 1;
    BulkVector<std::uint32_t> start_; // per cell, and the end
    BulkVector<std::uint32_t> index_; // point numbers by cell
    BulkVector<Point3> points_;       // the same, their points
};
