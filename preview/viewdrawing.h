#pragma once

#include "entitytable.h"
#include "previewrenderer.h"

#include <QtCore/QRect>
#include <QtCore/QSize>

#include <optional>
#include <vector>

class QPainter;

namespace preview {

class ArcPointCache;
class EntityIndex;
struct LabelTarget;
struct Move;
struct PreparedBand;
struct SideLines;

// What a view is drawn with besides the table; whatever is left unset is done the plain way.
struct ViewAids {
    // Only this part of the exposed area must come out right, as a band's painter clips to it;
    // lines are cut at the same far bounds as for the whole area. Unset: all of it.
    std::optional<QRect> shown;
    const EntityIndex *index = nullptr; // asked what the view shows; unset: every entity is tested
    ArcPointCache *arcs = nullptr;      // arc points; unset: computed afresh
    const SideLines *side = nullptr;    // takes the lines it can
    const std::vector<Move> *moves = nullptr; // the travel moves; unset: gathered from the table
    const LabelTarget *labels = nullptr;      // labels stamped into it; unset: glyph runs
    const PreparedBand *prepared = nullptr;   // the entities' lines and labels, mapped already
};

// One view of the table: white, the curves left in place, the entities with their labels,
// the travel moves.
void drawView(QPainter &painter, const EntityTable &table, const PreviewOptions &options,
              const QSize &surface, const QRect &exposed, const ViewAids &aids);

} // namespace preview
