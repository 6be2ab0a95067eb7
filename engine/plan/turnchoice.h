#pragma once

#include "criterion.h"
#include "entitytable.h"
#include "largepages.h"

#include <cstdint>
#include <vector>

struct Containment;

// Which turns an ordering may give entries: open ones cut from either end, closed
// POLYLINEs and LWPOLYLINEs started at any vertex.
struct TurnRules {
    bool reverse = false;
    bool bestStart = false;
    bool any() const { return reverse || bestStart; }
};

// The turns an entry may take, that of its file first.
std::vector<std::int32_t> turnsFor(const tpoly &p, const TurnRules &rules);

// Where an order goes as it is made, when nothing after it changes it: each entry with its
// turn, in the order they are cut.
class TurnSink {
public:
    virtual void placed(std::int32_t entry, std::int32_t turn) = 0;

protected:
    ~TurnSink() = default;
};

// A group's entries ordered with their turns: seq holds positions in the table, turns
// the turn of each position (by position, not by rank).
struct TurnedOrder {
    std::vector<std::int32_t> seq;
    std::vector<std::int32_t> turns;
    TurnSink *sink = nullptr; // told of each position as it is placed
};

// Criterion 1's greedy chain from p, where each step takes the nearest entry point of every
// way of cutting the entries left: an entry and its turn. inside relates the table's
// entries; a contour becomes a candidate once every entry inside it is placed. Among equal
// distances the lowest entry wins, cut as written before any turn of it. plain: by scans
// alone, the reference. p becomes the last exit.
void chainTurned(const EntityTable &table, const StartPoint &start, double (&p)[3],
                 const Containment &inside, const TurnRules &rules, bool plain,
                 TurnedOrder &order);

// Entries that no table holds in a row, such as a joined drawing's, read one at a time.
class TurnEntries {
public:
    virtual std::size_t size() const = 0;
    virtual const tpoly &at(std::size_t i) const = 0;

protected:
    ~TurnEntries() = default;
};

// chainTurned over such entries.
void chainTurned(const TurnEntries &entries, const StartPoint &start, double (&p)[3],
                 const Containment &inside, const TurnRules &rules, bool plain,
                 TurnedOrder &order);

// Criteria 2 and 3: each entry's turn is the one whose entry point the criterion finds
// nearest; the first of equal ones. By position.
std::vector<std::int32_t> nearestTurns(const EntityTable &table, SortCriterion criterion,
                                       const StartPoint &start, const TurnRules &rules);

// The table with every entry's entry and exit as its turn (by position) gives them.
EntityTable turnedTable(const EntityTable &table, const std::vector<std::int32_t> &turns);
// The same made of the table itself, without a copy.
void turnInPlace(EntityTable &table, const std::vector<std::int32_t> &turns);
