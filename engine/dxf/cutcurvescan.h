#pragma once

#include "cutjob.h"
#include "entitytable.h"
#include "placement.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class PairStream;

// Gathers the cut curves that the ordering leaves in place: SPLINE and ELLIPSE in
// ENTITIES, and every INSERT there placed through the BLOCKS section's blocks, nested ones
// too, from the pairs of a pass that are no sortable entity's.
class CutCurveScan {
public:
    // With `outlines`, each curve keeps its points, flattened and placed, for the preview.
    explicit CutCurveScan(bool outlines = false);
    // Handles the stream's current pair, one the pass's loop handed on as no sortable
    // entity's, `slotsBefore` slots after the input's start; an entity it reads leaves the
    // pair that ends it pending.
    void handle(PairStream &stream, bool inEntities, std::int32_t slotsBefore);
    // The fixed cuts in file order, every INSERT's block placed: what the scan found.
    void finish(CutJob &job);

    // With the blocks sorted, in a pass whose slots are the sorted kinds alone: reads the
    // entity of the open block's own body whose start pair is current, slot `slot`.
    void readBodySlot(PairStream &stream, std::int32_t slot);

    // Once the whole input is read: which blocks hold cut geometry (the five kinds, SPLINE and
    // ELLIPSE with `curves`, INSERTs of such blocks, each with ends that read as numbers), and
    // the name of a block that inserts itself, directly or through others, as its first BLOCK
    // spells it; empty when none does.
    std::string markCutBlocks(bool curves);
    // The start offsets of the INSERTs in ENTITIES that are parts: of a block with cut
    // geometry, neither a MINSERT nor an XREF; rising. After markCutBlocks.
    std::vector<std::uint64_t> partStarts() const;
    // After markCutBlocks: the parts become slots of their own, every slot after one moving
    // on by it; returns the slots in all, given the `slots` the pass counted without them.
    std::int32_t numberParts(std::int32_t slots);
    // With the blocks sorted, after markCutBlocks: the fixed cuts with the blocks' entities in
    // the input's order and in the output's (byRank: the entry each slot receives), and each
    // part's path both ways, the table's entries standing for the blocks' slots.
    // turns: how each entry is cut (turnAsWritten for all where nothing turns). Without
    // `withInput` only the output's order is placed: nothing then measures the input.
    void finishBlocks(CutJob &job, const EntityTable &table,
                      const std::vector<std::int32_t> &byRank,
                      const std::vector<std::int32_t> &turns, bool withInput);
    // A part as the output places it: the entry of its first placed curve, the exit of its
    // last, and the points shown for it, those of its outermost closed curve (closed) or else
    // of its first, in points[chunk].
    struct PlacedPart {
        std::int32_t entry = 0; // the part's entry in the table
        bool any = false;       // it has a placed curve at all
        bool closed = false;
        Tmypoi in, out;
        std::size_t chunk = 0;
        std::int64_t firstPoint = 0;
        std::int32_t pointCount = 0;
    };
    struct PlacedParts {
        std::vector<PlacedPart> parts; // by rising entry
        std::vector<std::vector<Tmypoi>> points;
    };
    // With the blocks sorted, after markCutBlocks, where nothing measures the parts' paths:
    // each part's entry, exit and outline exactly as finishBlocks' output places them, but
    // without the paths, the copies placed on every core. False, and nothing placed, where
    // the caps on placed curves or points might bind: finishBlocks must place them then.
    bool placePartEnds(const EntityTable &table, const std::vector<std::int32_t> &byRank,
                       const std::vector<std::int32_t> &turns, PlacedParts &placed);
    // The slots of each block's own body, in file order, with its base point.
    struct BodySlots {
        Tmypoi base;
        std::vector<std::int32_t> slots;
    };
    std::vector<BodySlots> bodies() const;

    // The most cut curves the blocks' copies may add up to: beyond, the rest are left out.
    static constexpr std::size_t mostPlaced = std::size_t(1) << 22;
    // The most outline points they may add up to: beyond, curves come without outlines.
    static constexpr std::size_t mostPoints = std::size_t(1) << 23;

private:
    // A cut curve with its outline in a point store.
    struct Curve {
        CutEnds ends;
        std::int64_t first = 0;
        std::int32_t count = 0;
    };
    // A cut curve of a block or of ENTITIES (its outline in itemPoints_), or an INSERT.
    struct Item {
        Curve curve;
        std::int32_t insert = -1; // into inserts_
        std::int32_t slot = -1;   // a slot of the table's, standing for its entity
        bool curveKind = false;   // a SPLINE or ELLIPSE
        // A slot's entity has ends that read as numbers: it makes its block one that cuts.
        bool slotCuts = true;
        std::int32_t insertsBefore = 0; // the INSERTs read in ENTITIES before it
    };
    struct Insert {
        InsertData data;
        std::string name; // folded
    };
    struct Block {
        std::string name; // as the BLOCK spells it
        bool xref = false;
        bool cuts = false;
        int mark = 0; // 0 not looked at, 1 being looked at, 2 done
        Tmypoi base;
        std::vector<Item> items;
        // Its cut curves in its own coordinates, nested INSERTs placed, outlines in
        // placedPoints_; filled once.
        std::vector<Curve> placed;
        int state = 0; // 0 not placed yet, 1 being placed, 2 placed
    };

    // A BLOCK's own groups, up to its first entity.
    struct Header {
        std::string name, alt, original;
        std::int32_t flags = 0;
        Tmypoi base;
    };
    void takeHeaderGroup(int code, std::string_view value);
    void endHeader();
    // Reads one entity whose start pair is current, into `items` when it cuts.
    void readEntity(PairStream &stream, std::vector<Item> &items);
    void readInsert(PairStream &stream, std::vector<Item> &items);
    void addItem(std::vector<Item> &items, const CutEnds &ends, const std::vector<Tmypoi> &outline,
                 bool curveKind);
    const Block *placedBlock(const std::string &name, int depth);
    // The block's curves placed by every copy of the INSERT, into out, their outlines into
    // points.
    void placeInsert(const Insert &insert, int depth, std::vector<Curve> &out,
                     std::vector<Tmypoi> &points);
    void placeCurve(const Placement *place, const Curve &curve, const std::vector<Tmypoi> &from,
                    std::vector<Curve> &out, std::vector<Tmypoi> &points);

    // The curve of the entity a slot holds in the variant being placed.
    Curve slotCurve(std::int32_t slot);
    bool blockCuts(Block &block, bool curves, std::string &cycle);
    bool isPart(const Insert &insert) const;
    void resetPlacing();
    struct PartCopy {
        const Insert *insert;
        const Block *block; // null for a missing block
    };
    void placeCopy(const PartCopy &copy, PlacedPart &part, std::vector<Tmypoi> &points) const;
    void placeAll(std::vector<FixedCut> &fixed, std::vector<Tmypoi> &points,
                  std::vector<FixedCut> &partCuts, std::vector<PartPath> &parts,
                  std::vector<Tmypoi> &partPoints);

    bool outlines_;
    const EntityTable *table_ = nullptr;
    const std::vector<std::int32_t> *byRank_ = nullptr;
    const std::vector<std::int32_t> *turns_ = nullptr;
    std::vector<Tmypoi> slotPoints_;
    // The INSERTs read in ENTITIES, with the offsets of their start pairs.
    std::vector<std::pair<std::uint64_t, std::int32_t>> entityInserts_;
    std::vector<Block> blocks_;
    std::unordered_map<std::string, std::int32_t> blockByName_;
    std::vector<Insert> inserts_;
    std::int32_t openBlock_ = -1;
    bool inBlocks_ = false, afterSection_ = false, inHeader_ = false;
    Header header_;
    // The fixed items of ENTITIES, each with the slots before it.
    std::vector<std::pair<std::int32_t, Item>> entities_;
    EntityTable scratch_; // the five kinds in blocks, captured as the sort captures them
    std::size_t placedCount_ = 0;
    std::vector<Item> found_;
    std::vector<Tmypoi> itemPoints_, placedPoints_, outline_;
};
