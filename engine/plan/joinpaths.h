#pragma once

#include "entitytable.h"
#include "turnchoice.h"

#include <cstdint>
#include <utility>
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
    std::vector<tpoly> pathEntries; // by path: its entry as table has it
    // The points the entries of paths point into: each outline's joints, then the exit of
    // each start (tpoly::rotationExits); and the outlines' points as the preview draws them.
    std::vector<Tmypoi> joints, outlines;
};

// Joins LINEs, ARCs and open polylines of the same layer whose ends lie within tolerance,
// where exactly two ends meet; a path breaks where three or more do. A path runs the way
// most of its ARCs run, on a tie the way its first piece in the file runs. looseReverse:
// whether entries outside paths may be reversed; paths of LINEs and polylines alone may.
// shapes: whether to make the shapes table, which only the containment reads; whole: whether
// to make table, or only what JoinedEntries reads, for a chain that reads nothing else.
JoinedTable joinPieces(const EntityTable &table, double tolerance, bool looseReverse,
                       bool shapes = true, bool whole = true);

// The entries of the joined table one at a time, without a table of their own: a path's
// entry, or the drawing's entry itself. Only where entries outside the paths keep their
// layouts, that is where they may be reversed.
class JoinedEntries final : public TurnEntries {
public:
    JoinedEntries(const EntityTable &table, const JoinedTable &j) : table_(table), j_(j) {}
    std::size_t size() const override { return j_.pathOf.size(); }
    const tpoly &at(std::size_t k) const override
    {
        const std::int32_t path = j_.pathOf[k];
        return path >= 0 ? j_.pathEntries[static_cast<std::size_t>(path)] : table_.polys[j_.source[k]];
    }

private:
    const EntityTable &table_;
    const JoinedTable &j_;
};

// A path cut with the turn given: its pieces in order, each with its turn.
void cutPieces(const EntityTable &table, const JoinedPath &path, std::int32_t turn,
               std::vector<std::pair<std::int32_t, std::int32_t>> &pieces);

// A path cut with the turn given: its pieces in order with each one's turn.
void expandPath(const EntityTable &table, const JoinedPath &path, std::int32_t turn,
                std::vector<std::int32_t> &order, std::vector<std::int32_t> &turnOf);
