#pragma once

#include <string>
#include <string_view>

// The decimal separator of a locale name such as de_DE.UTF-8, as Qt reads it, from the
// table made at build time from Qt's locale data: "." for C, POSIX and names Qt does
// not know. Without Qt, so that the program started sorts every batch itself.
std::string decimalPointOfLocale(std::string_view name);

// The user's decimal separator: that of LC_ALL, else LC_NUMERIC, else LANG, else C, the
// first that is set and not empty, as Qt decides it.
std::string userDecimalPoint();
