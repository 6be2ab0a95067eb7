/*
 * Turns each label's number into digits and sends them out in one of three ways: as text when the
 * face lacks glyphs, stamped straight into a target's pixels, or added to a glyph run shared by
 * many labels. Only the shared run is deferred, so the painter must outlive this object, whose
 * destructor flushes what is left.
 */
#include "labelwriter.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>

#include <algorithm>

namespace preview {

LabelWriter::LabelWriter(QPainter &painter, const LabelTarget *target)
    : painter_(painter), face_(previewFont()), target_(target)
{
    if (!face_.fast) target_ = nullptr;
}

void LabelWriter::add(int x, int y, qint64 value, const QRect &clip)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating as unsigned also holds for the lowest qint64, whose magnitude no qint64 can carry.
    quint64 u = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    // Digits come out last first: -45 gives 5, 4, then the minus, and is reversed below. Zero
    // still yields one digit, as the body runs before the test.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) digits[n++] = '-';
    std::reverse(digits, digits + n);

    qreal width = 0;
    for (int k = 0; k < n; ++k)
        width += face_.advance[LabelFace::index(digits[k])];
    if (x - cullMargin > clip.right() || x + width + cullMargin < clip.left() ||
        y - cullMargin > clip.bottom() || y + face_.height + cullMargin < clip.top())
        return;

    if (!face_.fast) {
        painter_.setFont(face_.font);
        painter_.drawText(QPointF(x, y + face_.ascent), QString::fromLatin1(digits, n));
        return;
    }
    if (target_) {
        // The stamps hold only for whole advances, so the pen stays on whole pixels.
        int pen = x + target_->shift.x();
        const int top = y + target_->shift.y();
        for (int k = 0; k < n; ++k) {
            const int g = LabelFace::index(digits[k]);
            target_->stamps->stamp(target_->bits, target_->bytesPerLine, pen, top, g,
                                   target_->clip);
            pen += static_cast<int>(face_.advance[g]);
        }
        return;
    }
    qreal pen = x;
    for (int k = 0; k < n; ++k) {
        const int g = LabelFace::index(digits[k]);
        glyphs_.append(face_.glyph[g]);
        positions_.append(QPointF(pen, y + face_.ascent));
        pen += face_.advance[g];
    }
    // Tested after a whole label, so a run may slightly exceed 8192 glyphs.
    if (glyphs_.size() >= 8192) flush();
}

void LabelWriter::flush()
{
    if (glyphs_.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(face_.raw);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter_.drawGlyphRun(QPointF(0, 0), run);
    glyphs_.clear();
    positions_.clear();
}

} // namespace preview
