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

    // Whether the reading stands in ENTITIES as a fresh scan starting there would: no block
    // or header open.
    bool atRest() const { return !inBlocks_ && !inHeader_ && openBlock_ < 0; }
    // Takes over what each of `later` read, in turn from where the reading before it stopped
    // on, in a state atRest; slotsBefore[k]: the slots counted before later[k]'s reading. The
    // ENTITIES' records are copied on every core. False when the curves' outline points would
    // pass their cap together, which each scan alone saw only in part: then nothing is taken
    // and the input must be read by one scan.
    bool adopt(const std::vector<CutCurveScan *> &later,
               const std::vector<std::int32_t> &slotsBefore);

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
    // With the blocks sorted, after markCutBlocks, where nothing measures the parts' paths:
    // each part's entry, exit, closedness and shown points (its outermost closed curve's, else
    // its first curve's) into the table exactly as finishBlocks' output places them, but
    // without the paths, the copies placed on every core. False, and nothing placed, where the
    // caps on placed curves or points might bind: finishBlocks must place them then.
    bool placePartEnds(EntityTable &table, const std::vector<std::int32_t> &byRank,
                       const std::vector<std::int32_t> &turns);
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
        std::int32_t name = -1;  // its block's name, folded, into names_
        std::int32_t block = -1; // into blocks_ once resolved; -1 for a missing block
    };
    // The INSERTs, numbered in file order, each scan's kept in the vector it read them into:
    // taking over a later scan's moves its vector instead of copying into fresh memory.
    class Inserts {
    public:
        std::size_t size() const { return starts_.back() + parts_.back().size(); }
        void push_back(Insert &&insert) { parts_.back().push_back(std::move(insert)); }
        Insert &operator[](std::size_t k)
        {
            const std::size_t p = partOf(k);
            return parts_[p][k - starts_[p]];
        }
        const Insert &operator[](std::size_t k) const
        {
            const std::size_t p = partOf(k);
            return parts_[p][k - starts_[p]];
        }
        // A later scan's, numbered after these.
        void append(Inserts &&later);
        std::vector<std::vector<Insert>> &parts() { return parts_; }

    private:
        std::size_t partOf(std::size_t k) const
        {
            std::size_t p = starts_.size() - 1;
            while (starts_[p] > k)
                --p;
            return p;
        }
        std::vector<std::vector<Insert>> parts_ = std::vector<std::vector<Insert>>(1);
        std::vector<std::size_t> starts_ = std::vector<std::size_t>(1, 0);
    };
    // A cut curve left in place in ENTITIES (its curve in entityCurves_) or an INSERT there,
    // with the slots before it.
    struct Record {
        std::int32_t before = 0;
        std::int32_t insertsBefore = 0; // the INSERTs read in ENTITIES before it
        std::int32_t insert = -1;       // into inserts_
        std::int32_t slot = -1;         // a part's own slot
        std::int32_t curve = -1;        // into entityCurves_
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
    // Each INSERT's block by its name, once the whole input is read.
    void resolveBlocks();
    const Block *placedBlock(std::int32_t index, int depth);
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
        std::int32_t entry; // the part's in the table
    };
    // Where a part's shown points lie among its chunk's.
    struct Shown {
        std::int32_t entry;
        std::int32_t count;
        std::size_t first;
    };
    void placeCopy(const PartCopy &copy, tpoly &part, std::vector<Tmypoi> &points,
                   std::vector<Shown> &shown) const;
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
    Inserts inserts_;
    std::int32_t openBlock_ = -1;
    bool inBlocks_ = false, afterSection_ = false, inHeader_ = false;
    Header header_;
    // The fixed items of ENTITIES in file order.
    std::vector<Record> entities_;
    std::vector<Curve> entityCurves_;
    // The INSERTs' block names, folded, each once.
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::int32_t> nameIds_;
    EntityTable scratch_; // the five kinds in blocks, captured as the sort captures them
    std::size_t placedCount_ = 0;
    std::vector<Item> found_;
    std::vector<Tmypoi> itemPoints_, placedPoints_, outline_;
};
