#pragma once

#include "entitytable.h"

#include <cstdint>
#include <vector>

// One path of pieces whose ends meet: the pieces in the path's direction, each with
// whether it runs as written.
struct JoinedPath {
    struct Piece {
        std::int32_t entry;
        bool forward;
    };
    std::vector<Piece> pieces;
    bool outline = false; // its ends meet
    bool hasArcs = false;
};

// The drawing with every path as one entry, for the ordering: an open path from its entry to
// its exit, an outline a closed contour through its joints. Entries that are no path's piece
// stand for themselves. shapes holds the same entries with the outlines' points as the
// preview draws them, for the containment.
struct JoinedTable {
    EntityTable table, shapes;
    std::vector<std::int32_t> pathOf; // by entry of table: its path, or -1 for one of the drawing's
    std::vector<std::int32_t> source; // by entry of table: the drawing's entry, for a non-path
    std::vector<JoinedPath> paths;
    // The points the entries of paths point into: each outline's joints, then the exit of
    // each start (tpoly::rotationExits); and the outlines' points as the preview draws them.
    std::vector<Tmypoi> joints, outlines;
};

// Joins LINEs, ARCs and open polylines of the same layer whose ends lie within tolerance,
// where exactly two ends meet; a path breaks where three or more do. A path runs the way
// most of its ARCs run, on a tie the way its first piece in the file runs. looseReverse:
// whether entries outside paths may be reversed; paths of LINEs and polylines alone may.
// shapes: whether to make the shapes table, which only the containment reads.
JoinedTable joinPieces(const EntityTable &table, double tolerance, bool looseReverse,
                       bool shapes = true);

// A path cut with the turn given: its pieces in order with each one's turn.
void expandPath(const EntityTable &table, const JoinedPath &path, std::int32_t turn,
                std::vector<std::int32_t> &order, std::vector<std::int32_t> &turnOf);
