#pragma once

#include "sortrun.h"
#include "sorttuning.h"

// The ways of running a sort that only the tests choose: the reference paths a run
// is compared with, and other tuning than the program's.
struct SortVariant {
    // The second pass reads the input pair by pair again instead of copying it by
    // the offsets the first pass noted.
    bool pairwiseSecondPass = false;
    // Order by the plain scan.
    bool plainOrdering = false;
    // Keep every entity's lines in the table (EntityTable::code); otherwise the
    // second pass copies each slot's lines from the input by their offsets.
    bool keepLines = false;
    // The output is written on a thread beside the ordering; without it, after the
    // ordering on the same thread, as when no thread can be had.
    bool writerThread = true;
    SortTuning tuning;
};

// sortDxf, run the way reference says.
SortResult sortDxfWith(const std::string &inputPath, const std::string &outputPath,
                       const SortSettings &settings, const SortVariant &reference,
                       EntityTable &table);

// sortDxfWith on descriptors the caller keeps, such as memfd_create ones, for runs
// that files and syncs would slow down: the input, a regular file, is read from its
// start (its offset is moved); the copy is written at the output's own offset,
// neither synced nor renamed. Errors name no path.
SortResult sortDescriptorsWith(int inputFd, int outputFd, const SortSettings &settings,
                               const SortVariant &reference, EntityTable &table);
