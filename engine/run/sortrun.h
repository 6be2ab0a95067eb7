#pragma once

#include "criterion.h"
#include "planoptions.h"

#include <functional>
#include <string>

class EntityTable;

enum class SortError {
    None,
    OpenInput,    // "Konnte folgende Datei nicht öffnen: "
    CreateOutput, // "Konnte folgende Datei nicht erstellen: "
    ReadInput,    // "Konnte folgende Datei nicht lesen: "
    WriteOutput,  // "Konnte folgende Datei nicht schreiben: "
    BlockCycle,   // a block inserts itself, directly or through others; the path is its name
};

struct SortResult {
    SortError error = SortError::None;
    std::string path; // the path the error is about, as given
    bool ok() const { return error == SortError::None; }
};

struct SortSettings {
    SortCriterion criterion = SortCriterion::LastPart;
    StartPoint start;
    // The cut plan beyond the greedy ordering; none by default.
    PlanOptions plan;
    // Keep every entity's points in the table (EntityTable::ps), for a preview.
    bool keepPoints = true;
    // Gather the cut curves the ordering leaves in place and note closed entities, for
    // figures that follow the machine (the travel line, the travel moves); --never-worse
    // and a preview (keepPoints, with the curves' outlines) gather them always.
    bool gatherCuts = false;
    // Called once after the ordering, before the second pass (the preview's redraw),
    // when the table holds the ranks.
    std::function<void()> afterOrdering;
};

// One sort run: opens the input and creates the output, resets and fills the
// table, orders it and writes the re-ordered copy. The table is left as it was
// when the files cannot be opened or created.
SortResult sortDxf(const std::string &inputPath, const std::string &outputPath,
                   const SortSettings &settings, EntityTable &table);
