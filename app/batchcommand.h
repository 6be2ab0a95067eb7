#pragma once

#include "batchoptions.h"
#include "criterion.h"

#include <string>
#include <string_view>
#include <vector>

// The command line of the headless sort: options, then IN OUT CRIT X Y Z.
struct BatchCommand : BatchOptions {
    // Window: fewer than six arguments, with options that the window's sorts take.
    enum class Action { Sort, Help, Version, Window, Error };
    Action action = Action::Error;
    std::string error; // one German line when action is Error

    std::string input, output; // for the window, input is where its open dialog starts
    SortCriterion criterion = SortCriterion::LastPart;
    StartPoint start;
};

// Whether the command line asks for the batch rather than the window.
bool isBatchCommandLine(int argc, char **argv);
// The options that the window's sorts take from the command line.
BatchCommand windowCommand(int argc, char **argv);

// Parses the arguments after the program name; decimalPoint is the user's.
BatchCommand parseBatchCommand(const std::vector<std::string> &args, std::string_view decimalPoint);

class EntityTable;

// The batch's exit statuses: sorted, a file or the picture failed, bad arguments.
constexpr int exitSorted = 0;
constexpr int exitFileFailed = 1;
constexpr int exitBadArguments = 2;

// Does what the command asks but the picture of --preview: prints the help, the
// version or a bad command line's message, or sorts and prints the statistics, with
// numbers in decimalPoint's format. Returns the exit status; after a sort that went
// well, the table holds the sorted entities.
int runBatchCommand(const BatchCommand &command, std::string_view decimalPoint, EntityTable &table);
