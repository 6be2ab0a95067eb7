#pragma once

#include "sortrun.h"

#include <string>
#include <string_view>

// The message text that goes before the path, in the program's words.
const char *sortErrorText(SortError error);

// Why --improve is refused with criterion 2 or 3 (PlanOptions::allowsCriterion).
const char *improveNeedsLastPartText();

// The line of --stats: the travel in file order and after the sort, and the saving,
// in the user's number format.
std::string travelStatsLine(long double before, long double after, std::string_view decimalPoint);
