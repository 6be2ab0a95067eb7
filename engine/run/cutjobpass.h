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
// `outlines`, each curve's points come too, flattened and placed, for the preview. With the
// blocks sorted the scan is handed to `keep` instead: the blocks' order is not known yet.
bool gatherCutJob(int fd, std::uint64_t inputEnd, EntityTable &table, bool outlines,
                  std::unique_ptr<CutCurveScan> *keep = nullptr);

// What a pass before the first finds when the blocks are sorted: the INSERTs in ENTITIES
// that are parts, and a block that inserts itself.
struct BlockScan {
    bool readOk = true;
    std::vector<std::uint64_t> partStarts; // their start pairs' offsets, rising
    std::string cycle;                     // the block's name; empty when none does
};
BlockScan scanBlocks(int fd, std::uint64_t inputEnd, bool curves);
