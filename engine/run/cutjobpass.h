#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CutCurveScan;
class EntityTable;

// A pass over the input for the cut curves the ordering leaves in place (SPLINE, ELLIPSE,
// the blocks of INSERTs), each noted with the slots before it, into table.job; false when
// the input could not be read or met another number of slots than the table holds. With
// `outlines`, each curve's points come too, flattened and placed, for the preview.
bool gatherCutJob(int fd, std::uint64_t inputEnd, EntityTable &table, bool outlines);

// What a pass before the first finds when the blocks are sorted: the INSERTs in ENTITIES
// that are parts, a block that inserts itself, and the cut curves as gatherCutJob finds them
// (with `outlines`, their points), kept until the blocks' order is known.
struct BlockScan {
    bool readOk = true;
    std::vector<std::uint64_t> partStarts; // their start pairs' offsets, rising
    std::string cycle;                     // the block's name; empty when none does
    std::int32_t slots = 0;                // the slots the first pass must meet
    std::unique_ptr<CutCurveScan> scan;
};
// Read in parts at once as the first pass reads (splitFrom, parts), each after the first from
// a start pair as if inside ENTITIES, counting only where the part before arrives there so.
BlockScan scanBlocks(int fd, std::uint64_t size, bool curves, bool outlines,
                     std::uint64_t splitFrom, std::size_t parts);
