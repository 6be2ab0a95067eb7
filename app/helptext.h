#pragma once

#include <string>

// The German text of --help.
std::string batchHelpText();
