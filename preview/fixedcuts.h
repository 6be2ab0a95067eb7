#pragma once

#include "cutjob.h"

class QPainter;

namespace preview {

struct ViewFrame;

// The outlines of the cut curves left in place, in grey, unnumbered; those whose box misses
// the view are left out.
void drawFixedCuts(QPainter &painter, const CutJob &job, const ViewFrame &frame);
// The parts' curves as their blocks place them, in black: their outlines and numbers are the
// entities' own.
void drawPartCuts(QPainter &painter, const CutJob &job, const ViewFrame &frame);

} // namespace preview
