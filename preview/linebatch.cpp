/*
 * Hands gathered lines to Qt in blocks, from one list for the target's painter and another for the
 * side image's. Waiting lines take the pen set at the flush, so a batch must be flushed before its
 * pen changes.
 */
#include "linebatch.h"

#include <QtGui/QPainter>

namespace preview {

LineBatch::LineBatch(QPainter &painter, const QRect &area, const std::optional<QRect> &band,
                     const SideLines *side)
    : painter_(painter), side_(side), clip_(area),
      show_(band ? ShowBounds::around(*band) : ShowBounds())
{
    lines_.reserve(capacity);
}

void LineBatch::addCut(const std::vector<QLineF> &lines, bool toSide)
{
    // Drawn at once, ahead of any lines still waiting.
    if (lines.empty()) return;
    QPainter &painter = toSide && side_ ? *side_->painter : painter_;
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void LineBatch::flush()
{
    if (!lines_.empty()) painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    lines_.clear();
    if (!sideLines_.empty())
        side_->painter->drawLines(sideLines_.data(), static_cast<int>(sideLines_.size()));
    sideLines_.clear();
}

} // namespace preview
