#pragma once

#include "batchcommand.h"

// Runs the batch and returns the exit status, with numbers in the user's format as Qt
// reads it: 0 sorted, 1 a file or the picture failed, 2 bad arguments.
int runBatch(int argc, char **argv);
