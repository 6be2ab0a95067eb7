#pragma once

#include "entitytable.h"

#include <optional>
#include <string_view>

class PairStream;
struct Pair;

// Kind named by a start pair: group code "0" and one of the five names, or with `curves`
// SPLINE or ELLIPSE too.
std::optional<EntityKind> startKind(const Pair &pair, bool curves = false);
// Kind of one of the five names, as a trimmed line.
std::optional<EntityKind> kindNamed(std::string_view name);

// Whether pair ends the stretch of an entity of the given kind.
bool isEndPair(EntityKind kind, const Pair &pair);

// Reads the rest of the entity whose start pair is the stream's current pair
// and appends one entry. The pair that ended it, if any, is left pending.
void CaptureEntity(EntityTable &table, EntityKind kind, PairStream &stream);

// Reads and drops the rest of the stretch, leaving its end pair pending.
void SkipEntity(EntityKind kind, PairStream &stream);
