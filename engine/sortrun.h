#pragma once

#include "ordering.h"

#include <cstdint>
#include <functional>
#include <string>

class EntityTable;

enum class SortError {
    None,
    OpenInput,    // "Konnte folgende Datei nicht öffnen: "
    CreateOutput, // "Konnte folgende Datei nicht erstellen: "
    ReadInput,    // "Konnte folgende Datei nicht lesen: "
    WriteOutput,  // "Konnte folgende Datei nicht schreiben: "
};

struct SortResult {
    SortError error = SortError::None;
    std::string path; // the path the error is about, as given
    bool ok() const { return error == SortError::None; }
};

// The message text that goes before the path, in the program's words.
const char *sortErrorText(SortError error);

struct SortSettings {
    SortCriterion criterion = SortCriterion::LastPart;
    StartPoint start;
    // Called once after the ordering, before the second pass (the preview's redraw).
    std::function<void()> afterOrdering;
    // The second pass reads the input pair by pair again instead of copying it
    // by the offsets the first pass noted: the reference the tests compare with.
    bool pairwiseSecondPass = false;
    // Order by the plain scan instead: the reference the tests compare with.
    bool plainOrdering = false;
    // Keep every entity's lines in the table (EntityTable::code); otherwise the
    // second pass copies each slot's lines from the input by their offsets.
    bool keepLines = false;
    // Inputs of at least this many bytes have their two halves read at once.
    std::uint64_t splitFirstPassFrom = 8u << 20;
    // Bytes of stretches the second pass gathers at a time; 0 lets it choose.
    std::uint64_t slotWindowBytes = 0;
    // Keep every entity's points in the table (EntityTable::ps), for a preview.
    bool keepPoints = true;
};

// One sort run: opens the input and creates the output, resets and fills the
// table, orders it and writes the re-ordered copy. The table is left as it was
// when the files cannot be opened or created.
SortResult sortDxf(const std::string &inputPath, const std::string &outputPath,
                   const SortSettings &settings, EntityTable &table);
