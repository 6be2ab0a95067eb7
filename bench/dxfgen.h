#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes a drawing of `entities` sortable entities of all five kinds, scattered
// over a 3000 x 1500 sheet, laid out as CAD programs write them: CR LF lines,
// right-aligned group codes, handles, layers and subclass markers, with HEADER,
// TABLES, ENTITIES and EOF. The same count and seed give the same bytes.
// Returns false when the file cannot be written.
bool writeGeneratedDxf(const std::string &path, std::size_t entities, std::uint64_t seed = 1);

// Writes a sheet of `circles` circles, centres uniform in a side x side square from the
// origin, radius 1 to 5: entry equals exit, so the route is one through points.
bool writeCircleSheet(const std::string &path, std::size_t circles, double side = 1000,
                      std::uint64_t seed = 1);
