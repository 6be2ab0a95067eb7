#pragma once

#include "criterion.h"
#include "planoptions.h"

#include <string>
#include <string_view>
#include <vector>

// Which numbers the picture of --preview shows.
enum class PreviewNumbers { New, Old, None };

// The command line of the headless sort: options, then IN OUT CRIT X Y Z.
struct BatchCommand {
    // Window: fewer than six arguments, with options that the window's sorts take.
    enum class Action { Sort, Help, Version, Window, Error };
    Action action = Action::Error;
    std::string error; // one German line when action is Error

    std::string input, output;
    SortCriterion criterion = SortCriterion::LastPart;
    StartPoint start;

    std::string preview; // --preview: where the PNG goes; empty for none
    int zoom = 100;      // --zoom, 1..10000
    PreviewNumbers numbers = PreviewNumbers::New;

    PlanOptions plan;   // --inner-first, --improve, --by-layer, --layers, --never-worse
    bool stats = false;  // --stats: the travel before and after on stdout
    bool travel = false; // --travel: travel moves in the preview
};


// Whether the command line asks for the batch rather than the window.
bool isBatchCommandLine(int argc, char **argv);
// The options that the window's sorts take from the command line.
BatchCommand windowCommand(int argc, char **argv);

// Parses the arguments after the program name; decimalPoint is the user's.
BatchCommand parseBatchCommand(const std::vector<std::string> &args, std::string_view decimalPoint);

// Runs the batch and returns the exit status: 0 sorted, 1 a file or the picture failed,
// 2 bad arguments.
int runBatch(int argc, char **argv);
