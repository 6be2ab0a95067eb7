#pragma once

#include "sortrun.h"

// The message text that goes before the path, in the program's words.
const char *sortErrorText(SortError error);
