#pragma once

#include <string>
#include <string_view>

// The German text of --help.
std::string batchHelpText();

// The man page strivane(1) in roff, from the same table as --help, so the two cannot drift.
std::string manPageText(std::string_view version);
