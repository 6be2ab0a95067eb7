#pragma once

#include "criterion.h"

#include <string>
#include <string_view>
#include <vector>

// Which numbers the picture of --preview shows.
enum class PreviewNumbers { New, Old, None };

// The command line of the headless sort: options, then IN OUT CRIT X Y Z.
struct BatchCommand {
    enum class Action { Sort, Help, Version, Error };
    Action action = Action::Error;
    std::string error; // one German line when action is Error

    std::string input, output;
    SortCriterion criterion = SortCriterion::LastPart;
    StartPoint start;

    std::string preview; // --preview: where the PNG goes; empty for none
    int zoom = 100;      // --zoom, 1..10000
    PreviewNumbers numbers = PreviewNumbers::New;
};

// Whether the command line asks for the batch rather than the window.
bool isBatchCommandLine(int argc, char **argv);

// Parses the arguments after the program name; decimalPoint is the user's.
BatchCommand parseBatchCommand(const std::vector<std::string> &args, std::string_view decimalPoint);

// Runs the batch and returns the exit status: 0 sorted, 1 a file or the picture failed,
// 2 bad arguments.
int runBatch(int argc, char **argv);
