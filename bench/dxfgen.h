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

// Writes a sheet of `plates` plates (80 x 50 with rounded corners, two round holes and a
// square one), in rows. Exploded: every outline and hole in LINE and ARC pieces, shuffled,
// the LINEs in random directions; else each outline a closed LWPOLYLINE with bulges, the
// round holes CIRCLEs, the square ones closed LWPOLYLINEs, in random order.
bool writePlateSheet(const std::string &path, std::size_t plates, bool exploded,
                     std::uint64_t seed = 1);

// Writes `lines` LINEs scattered as writeGeneratedDxf scatters its LINEs.
bool writeLineSheet(const std::string &path, std::size_t lines, std::uint64_t seed = 1);
