#pragma once

#include "capture.h"
#include "dxfnumber.h"
#include "pairstream.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// Which entities a pass sorts beyond the five kinds in ENTITIES.
struct PassKinds {
    bool curves = false; // SPLINE and ELLIPSE too
    bool blocks = false; // the entities of the blocks' own bodies in BLOCKS too
    // The start offsets of the INSERTs in ENTITIES that are parts, rising; none without.
    const std::vector<std::uint64_t> *parts = nullptr;
};

// The ENTITIES flag follows the sections: it changes only at the name pair
// right after 0/SECTION, and 0/ENDSEC clears it. With the blocks sorted it follows
// the bodies of the BLOCKS section's blocks too, those of layouts and XREFs aside.
class SectionTracker {
public:
    SectionTracker() = default;
    // Where the reading starts at an entity's start pair inside ENTITIES.
    explicit SectionTracker(bool inEntities, PassKinds kinds = {})
        : inEntities_(inEntities), kinds_(kinds)
    {
    }

    bool inEntities() const { return inEntities_; }
    // Inside a block's body whose entities are sorted.
    bool inBlockBody() const { return bodySorted_ && !inHeader_; }
    bool afterSection() const { return afterSection_; }
    void handle(const Pair &pair)
    {
        std::string_view code = pair.codeKey;
        std::string_view value = pair.valueKey;
        if (afterSection_ && code == "2") {
            inEntities_ = value == "ENTITIES";
            inBlocks_ = kinds_.blocks && value == "BLOCKS";
        }
        const bool groupZero = code == "0";
        afterSection_ = groupZero && value == "SECTION";
        if (groupZero && value == "ENDSEC") inEntities_ = inBlocks_ = bodySorted_ = false;
        // A block left open ends where the next section starts: its body is not read on.
        if (afterSection_) bodySorted_ = false;
        if (!inBlocks_) return;
        if (groupZero) {
            inHeader_ = value == "BLOCK";
            if (inHeader_) bodySorted_ = true, named_ = false;
            if (value == "ENDBLK") bodySorted_ = false;
        } else if (inHeader_ && code == "2" && !named_) {
            named_ = true;
            if (isLayoutName(value)) bodySorted_ = false;
        } else if (inHeader_ && code == "70") {
            // An external reference holds nothing of its own to sort.
            if (auto flags = parseDxfInteger(value); flags && (*flags & 4)) bodySorted_ = false;
        }
    }
    // The kind of a start pair where entities are sorted, or none.
    std::optional<EntityKind> kindOf(const Pair &pair) const
    {
        if (!inEntities_ && !inBlockBody()) return std::nullopt;
        if (auto kind = startKind(pair, kinds_.curves)) return kind;
        if (inEntities_ && kinds_.parts && pair.codeKey == "0" && pair.valueKey == "INSERT" &&
            std::binary_search(kinds_.parts->begin(), kinds_.parts->end(), pair.offset))
            return EntityKind::Insert;
        return std::nullopt;
    }

    // *Model_Space and *Paper_Space are layouts, not blocks an INSERT places.
    static bool isLayoutName(std::string_view name)
    {
        auto starts = [&](std::string_view prefix) {
            if (name.size() < prefix.size()) return false;
            for (std::size_t i = 0; i < prefix.size(); ++i) {
                char c = name[i];
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (c != prefix[i]) return false;
            }
            return true;
        };
        return starts("*MODEL_SPACE") || starts("*PAPER_SPACE");
    }

private:
    bool inEntities_ = false;
    bool afterSection_ = false;
    bool inBlocks_ = false, inHeader_ = false, bodySorted_ = false, named_ = false;
    PassKinds kinds_;
};

// One main loop for both passes: onEntity gets each sortable entity's kind with
// its start pair current, onOther every other pair.
// stop, given each pair before it is handled, ends the pass early.
template <class OnEntity, class OnOther, class Stop>
void runPass(PairStream &stream, SectionTracker &sections, OnEntity &&onEntity, OnOther &&onOther,
             Stop &&stop)
{
    while (stream.next()) {
        const Pair &pair = stream.current();
        if (stop(pair, sections)) return;
        sections.handle(pair);
        if (auto kind = sections.kindOf(pair)) {
            onEntity(*kind);
            continue;
        }
        onOther(pair);
    }
}

template <class OnEntity, class OnOther>
void runPass(PairStream &stream, OnEntity &&onEntity, OnOther &&onOther, PassKinds kinds = {})
{
    SectionTracker sections(false, kinds);
    runPass(stream, sections, onEntity, onOther,
            [](const Pair &, const SectionTracker &) { return false; });
}

// What a table's capture sorts.
inline PassKinds passKindsOf(const EntityTable &table)
{
    return {table.captureCurves, table.captureBlocks,
            table.partStarts.empty() ? nullptr : &table.partStarts};
}
