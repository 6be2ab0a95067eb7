#pragma once

#include "arena.h"
#include "entity.h"

// Centre (x, y, z) and radius with start and end angle in degrees, after the
// CIRCLE rule; the eleven arc points follow from them.
struct ArcRecipe {
    Tmypoi centre;
    double radius = 0, start = 0, end = 0;
};
void arcPoints(const ArcRecipe &r, Tmypoi out[11]);
// Points 0 and 10 of arcPoints, the entry and exit, without the nine between.
void arcEnds(const ArcRecipe &r, Tmypoi &first, Tmypoi &last);

// The recipe of an ARC or CIRCLE whose points the table keeps: the two points
// that keepArcRecipe stored for it.
ArcRecipe arcRecipeOf(const tpoly &p);
// Stores the recipe as the entity's points: the centre, then radius, start and end.
const Tmypoi *keepArcRecipe(Arena<Tmypoi> &points, const ArcRecipe &r);
