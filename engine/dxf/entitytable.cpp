/*
 * Derives an entity's points, kind name, layer number and unturned ends from what its table entry
 * stores. Points are either computed inside the PointList or read in place through the entry's
 * pointer. Layer numbers come from one map keyed by folded name, and merging another table's
 * layers goes through the same map, so numbers stay indexes into layerNames.
 */
#include "entitytable.h"

#include "arcpoints.h"

PointList::PointList(const tpoly &p)
{
    if (p.kind == EntityKind::Arc || p.kind == EntityKind::Circle) {
        if (!p.psData) return;
        arcPoints(arcRecipeOf(p), computed_);
        data_ = computed_;
        n_ = 11;
    } else if (!p.psData && p.kind == EntityKind::Line && p.anzp == 2) {
        // A LINE captured without its points: they are its entry and exit.
        computed_[0] = {p.reinx, p.reiny, p.reinz};
        computed_[1] = {p.rausx, p.rausy, p.rausz};
        data_ = computed_;
        n_ = 2;
    } else {
        data_ = p.psData;
        // Without stored points the list is empty, even where anzp counts some.
        n_ = p.psData ? p.anzp : 0;
    }
}

PointList &PointList::operator=(const PointList &other)
{
    n_ = other.n_;
    // Computed points live inside the object, so a copy must point at its own array, not at the
    // source's.
    if (other.data_ == other.computed_) {
        for (int i = 0; i < 11; ++i)
            computed_[i] = other.computed_[i];
        data_ = computed_;
    } else {
        data_ = other.data_;
    }
    return *this;
}

// The capture options and partStarts keep their settings.
void EntityTable::reset()
{
    polys.clear();
    anzpoly = 0;
    lines.clear();
    points.clear();
    layerNames.clear();
    layerTable.clear();
    layerByName_.clear();
    job.clear();
    turns.clear();
}

tpoly EntityTable::asWritten(std::int32_t i) const
{
    tpoly p = polys[i];
    if (!turns.empty()) unturnEnds(p, turns[static_cast<std::size_t>(i)]);
    return p;
}

std::string foldedLayerName(std::string_view name)
{
    std::string folded(name);
    for (char &c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

std::int32_t EntityTable::layerNumber(std::string_view name)
{
    // The next free index is the new number, so the name must be appended exactly when the key was
    // added: "Wall" gets 0, and a later "WALL" finds 0 again.
    auto [at, added] = layerByName_.try_emplace(foldedLayerName(name),
                                                static_cast<std::int32_t>(layerNames.size()));
    if (added) layerNames.emplace_back(name);
    return at->second;
}

void EntityTable::adoptLayers(const EntityTable &other, std::int32_t first)
{
    std::vector<std::int32_t> renumbered;
    renumbered.reserve(other.layerNames.size());
    for (const std::string &name : other.layerNames)
        renumbered.push_back(layerNumber(name));
    // Entries from first on must still carry the other table's numbers; a second call would
    // translate them twice.
    for (std::int32_t i = first; i < anzpoly; ++i) {
        tpoly &p = polys[i];
        if (p.layer >= 0 && static_cast<std::size_t>(p.layer) < renumbered.size())
            p.layer = renumbered[static_cast<std::size_t>(p.layer)];
    }
    layerTable.insert(layerTable.end(), other.layerTable.begin(), other.layerTable.end());
}

std::string_view EntityTable::kindName(std::int32_t i) const
{
    std::string_view c = code(i);
    std::size_t first = c.find('\n');
    // "0", CR LF, "LINE", CR LF gives "LINE"; an entry without kept lines gives an empty name.
    if (first == std::string_view::npos) return {};
    std::string_view rest = c.substr(first + 1);
    std::size_t second = rest.find('\r');
    return rest.substr(0, second);
}
