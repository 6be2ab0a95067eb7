#pragma once

#include <cstdint>

class EntityTable;

// A pass over the input for the cut curves the ordering leaves in place (SPLINE, ELLIPSE,
// the blocks of INSERTs), each noted with the slots before it, into table.job; false when
// the input could not be read or met another number of slots than the table holds. With
// `outlines`, each curve's points come too, flattened and placed, for the preview.
bool gatherCutJob(int fd, std::uint64_t inputEnd, EntityTable &table, bool outlines);
