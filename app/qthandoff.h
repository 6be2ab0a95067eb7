#pragma once

#include <string_view>

// The file name of the program with Qt, which lies beside the one started in a build
// tree, and in qtProgramFromBin, relative to the folder of the one started, installed.
inline constexpr std::string_view qtProgramName = "strivane-qt";
inline constexpr std::string_view qtProgramFromBin = STRIVANE_QT_FROM_BIN;

// Starts the program with Qt, beside this one or where it is installed, with the same
// arguments. Returns only when it could not be started, with the exit status, after a
// German line on stderr.
int handOverToQt(char **argv);
