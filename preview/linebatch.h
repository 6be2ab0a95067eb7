#pragma once

#include "viewmap.h"

#include <QtCore/QLineF>
#include <QtCore/QRect>

#include <optional>
#include <vector>

class QPainter;

namespace preview {

// Rows [top, end) of the target that a band's side image covers. Whole-pixel ends that Qt
// cuts at neither image's edges, or at the same edge in both, suit it: moved by whole rows,
// such a line has the very same pixels.
struct SideRows {
    int top, end, targetHeight;

    bool suits(long double ya, long double yb) const
    {
        const long double lo = std::min(ya, yb), hi = std::max(ya, yb);
        return (top == 0 || lo >= top) && (end == targetHeight || hi <= end - 1);
    }
};

// A second painter for the lines of a band: a 32-bit image of the target's width over the
// target rows, moved up by their top, on which Qt draws lines without a lock per line.
struct SideLines {
    QPainter *painter;
    SideRows rows;
};

class LineBatch {
public:
    // With `band`, lines that cannot reach it are left out; without, all go to Qt as they are.
    LineBatch(QPainter &painter, const QRect &area, const std::optional<QRect> &band,
              const SideLines *side);
    ~LineBatch() { flush(); }

    void add(const Pixel &a, const Pixel &b)
    {
        if (!a.valid || !b.valid) return;
        if (show_.misses(a, b)) return;
        QLineF line;
        bool cut;
        if (!clip_.line(a, b, line, cut)) return;
        if (side_ && !cut && side_->rows.suits(a.y, b.y)) {
            sideLines_.push_back(line);
            if (sideLines_.size() >= capacity) flush();
        } else {
            lines_.push_back(line);
            if (lines_.size() >= capacity) flush();
        }
    }

    // Lines already left to this band and cut; `toSide` ones go to the side image if any.
    void addCut(const std::vector<QLineF> &lines, bool toSide);

    void flush();

private:
    static constexpr std::size_t capacity = 4096;

    QPainter &painter_;
    const SideLines *side_;
    ClipBounds clip_;
    ShowBounds show_;
    std::vector<QLineF> lines_, sideLines_;
};

} // namespace preview
