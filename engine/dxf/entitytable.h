#pragma once

#include "arena.h"
#include "cutjob.h"
#include "entity.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The points of one entity. ARC and CIRCLE keep only centre, radius and angles
// and have their eleven points computed here, by the same code as at capture,
// which keeps the batch sort's memory near the size of the drawing.
class PointList {
public:
    PointList() = default;
    explicit PointList(const tpoly &p);

    std::int32_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Tmypoi &operator[](std::int32_t i) const { return data_[i]; }
    const Tmypoi *begin() const { return data_; }
    const Tmypoi *end() const { return data_ + n_; }

    PointList(const PointList &other) { *this = other; }
    PointList &operator=(const PointList &other);

private:
    const Tmypoi *data_ = nullptr;
    std::int32_t n_ = 0;
    // Points made here rather than kept in the table: an ARC's or CIRCLE's eleven, a LINE's two.
    Tmypoi computed_[11];
};

// The entity table: entries 0 .. anzpoly - 1 in file order.
class EntityTable {
public:
    ChunkedVector<tpoly> polys;
    std::int32_t anzpoly = 0;

    void reset();

    PointList ps(std::int32_t i) const { return PointList(polys[i]); }
    std::string_view code(std::int32_t i) const
    {
        const tpoly &p = polys[i];
        return {p.codeData, static_cast<std::size_t>(p.codeSize)};
    }
    // The entity's kind name, the value line of its first pair.
    std::string_view kindName(std::int32_t i) const;

    // Whether the capture keeps each entity's lines for code(). Without them the
    // sort run reads a slot's lines again from the input, which keeps its memory
    // well below the size of the drawing.
    bool keepLines = true;
    // Whether the capture keeps each entity's points for ps(). The ordering needs
    // only entry and exit, so a sort without a preview goes without them.
    bool keepPoints = true;
    // Whether a LINE of two points keeps them too; without, ps() gives its entry and exit,
    // which are those two points, and the capture writes half the points it would.
    bool keepLinePoints = true;

    // Whether the capture notes each entity's layer (group 8) and the LAYER table,
    // for a plan by layer.
    bool keepLayers = false;
    // Whether an LWPOLYLINE with an odd group 70 counts as closed, as in DXF: it then
    // exits at its first vertex and the preview draws its closing side.
    bool closedLwPolylines = false;
    // Whether SPLINE and ELLIPSE in ENTITIES are captured and sorted with the five kinds.
    bool captureCurves = false;
    // Whether the entities of the blocks' bodies are captured, each block ordered on its own,
    // and the INSERTs at partStarts (offsets of their start pairs, rising) as parts.
    bool captureBlocks = false;
    std::vector<std::uint64_t> partStarts;
    // Whether the capture notes every closed entity in tpoly::closedCut, for the figures.
    bool noteClosedCuts = false;
    // Whether the capture checks each entity's vertex data for the layout a turned entity
    // is rewritten in (tpoly::fixedLayout), for an ordering that may turn entities.
    bool noteTurnLayouts = false;
    // The curves the machine cuts between the entries, when the run gathered them.
    CutJob job;

    // The layers of the entities by number, each name as it first appeared, trimmed;
    // "0" for an entity without group 8.
    std::vector<std::string> layerNames;
    // The names of the drawing's LAYER table, in the table's order.
    std::vector<std::string> layerTable;
    // The number of a layer name, the name folded to upper case.
    std::int32_t layerNumber(std::string_view name);
    // Takes over another table's layers, numbering the entries from first on anew.
    void adoptLayers(const EntityTable &other, std::int32_t first);

    // How the output writes each entry (turnAsWritten, turnReversed, or the vertex a
    // closed one starts at), after a sort that turned any; empty otherwise. The entries'
    // entry and exit points are then the turned ones.
    std::vector<std::int32_t> turns;
    // Entry i's entry and exit as the file has them, whatever its turn.
    tpoly asWritten(std::int32_t i) const;

    // Used by the capture.
    Arena<char> lines;
    Arena<Tmypoi> points;

private:
    std::unordered_map<std::string, std::int32_t> layerByName_;
};

// A layer name as DXF compares it: ASCII letters folded to upper case.
std::string foldedLayerName(std::string_view name);
