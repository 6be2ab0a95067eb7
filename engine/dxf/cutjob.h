#pragma once

#include "curveends.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// One cut curve that stays where it stands in the file: a SPLINE, an ELLIPSE, or a curve of
// an INSERTed block, placed.
struct FixedCut {
    std::int32_t before = 0; // how many slots come before it in the file
    CutEnds ends;
    // Its outline in CutJob::points, placed, where the run keeps points: none without.
    std::int64_t firstPoint = 0;
    std::int32_t pointCount = 0;
};

// Where an INSERT part's path lies among a list of placed cuts.
struct PartPath {
    std::int32_t entry = 0; // the part's entry in the table
    std::int64_t first = 0;
    std::int32_t count = 0;
};

// What the machine cuts besides the table's entries, in file order.
struct CutJob {
    // Whether the run gathered it: only the figures and their decisions ask for it.
    bool gathered = false;
    // In file order, so by rising `before`.
    std::vector<FixedCut> fixed;
    // The fixed cuts' outlines, one after the other; the parts' too.
    std::vector<Tmypoi> points;

    // With the blocks sorted, the blocks' own order changes between input and output: the
    // fixed cuts as the output holds them (the same places, their curves in the blocks' new
    // order), and each part's path through its block, as the input holds it and as the
    // output does (with outlines), by rising entry.
    bool blocks = false;
    std::vector<FixedCut> fixedAfter;
    std::vector<FixedCut> partCutsInput, partCuts;
    std::vector<PartPath> partsInput, parts;
    // The table's entries that are the blocks' own, rising: they stand in no picture.
    std::vector<std::int32_t> bodyEntries;

    // The path of the part at a table entry, in the output or the input; null for no part.
    const PartPath *partPath(std::int32_t entry, bool output) const
    {
        const std::vector<PartPath> &list = output ? parts : partsInput;
        auto at = std::lower_bound(list.begin(), list.end(), entry,
                                   [](const PartPath &p, std::int32_t e) { return p.entry < e; });
        return at != list.end() && at->entry == entry ? &*at : nullptr;
    }
    const std::vector<FixedCut> &fixedIn(bool output) const
    {
        return output && blocks ? fixedAfter : fixed;
    }
    const std::vector<FixedCut> &partCutsIn(bool output) const
    {
        return output ? partCuts : partCutsInput;
    }

    void clear()
    {
        gathered = false;
        fixed.clear();
        points.clear();
        blocks = false;
        fixedAfter.clear();
        partCutsInput.clear();
        partCuts.clear();
        partsInput.clear();
        parts.clear();
        bodyEntries.clear();
    }
};
