#pragma once

#include <string_view>

// The file name of the program with Qt, which lies beside the one started in a build
// tree, and in qtProgramFromBin, relative to the folder of the one started, installed.
inline constexpr std::string_view qtProgramName = "strivane-qt";
inline constexpr std::string_view qtProgramFromBin = STRIVANE_QT_FROM_BIN;

// Whether a locale variable's value leaves numbers in plain C: unset or empty, C,
// POSIX, or C with a codeset, such as C.UTF-8.
bool isPlainCLocaleName(std::string_view name);

// Whether the user's numbers are plain C ones, with a decimal point, whichever of
// LC_ALL, LC_NUMERIC and LANG decides: each of them is plain C.
bool numbersArePlainC();

// Starts the program with Qt, beside this one or where it is installed, with the same
// arguments. Returns only when it could not be started, with the exit status, after a
// German line on stderr.
int handOverToQt(char **argv);
