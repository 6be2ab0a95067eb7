/*
 * Gives arcs and circles eleven computed points held in the PointList itself, while other kinds
 * borrow the entity's own array, which must outlive the list.
 */
#include "entitytable.h"

#include "arcpoints.h"

PointList::PointList(const tpoly &p)
{
    if (p.kind == EntityKind::Arc || p.kind == EntityKind::Circle) {
        if (!p.psData) return;
        arcPoints(arcRecipeOf(p), arc_);
        data_ = arc_;
        n_ = 11;
    } else {
        data_ = p.psData;
        n_ = p.psData ? p.anzp : 0;
    }
}

PointList &PointList::operator=(const PointList &other)
{
    n_ = other.n_;
    // Computed points are copied and data_ aimed at this object's arc_; copying the pointer would
    // leave it tied to other's lifetime.
    if (other.data_ == other.arc_) {
        for (int i = 0; i < 11; ++i)
            arc_[i] = other.arc_[i];
        data_ = arc_;
    } else {
        data_ = other.data_;
    }
    return *this;
}

void EntityTable::reset()
{
    polys.clear();
    anzpoly = 0;
    lines.clear();
    points.clear();
}

std::string_view EntityTable::kindName(std::int32_t i) const
{
    std::string_view c = code(i);
    std::size_t first = c.find('\n');
    if (first == std::string_view::npos) return {};
    std::string_view rest = c.substr(first + 1);
    // From "0\r\nLINE\r\n" this leaves "LINE"; without a CR the whole rest is returned.
    std::size_t second = rest.find('\r');
    return rest.substr(0, second);
}
