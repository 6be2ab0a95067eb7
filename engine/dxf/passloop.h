#pragma once

#include "capture.h"
#include "pairstream.h"

// The ENTITIES flag follows the sections: it changes only at the name pair
// right after 0/SECTION, and 0/ENDSEC clears it.
class SectionTracker {
public:
    SectionTracker() = default;
    // Where the reading starts at an entity's start pair inside ENTITIES; with `curves`,
    // SPLINE and ELLIPSE there are sortable entities too.
    explicit SectionTracker(bool inEntities, bool curves = false)
        : inEntities_(inEntities), curves_(curves)
    {
    }

    bool inEntities() const { return inEntities_; }
    bool curves() const { return curves_; }
    bool afterSection() const { return afterSection_; }
    void handle(const Pair &pair)
    {
        std::string_view code = pair.codeKey;
        if (afterSection_ && code == "2") inEntities_ = pair.valueKey == "ENTITIES";
        const bool groupZero = code == "0";
        std::string_view value = pair.valueKey;
        afterSection_ = groupZero && value == "SECTION";
        if (groupZero && value == "ENDSEC") inEntities_ = false;
    }

private:
    bool inEntities_ = false;
    bool afterSection_ = false;
    bool curves_ = false;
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
        if (sections.inEntities()) {
            if (auto kind = startKind(pair, sections.curves())) {
                onEntity(*kind);
                continue;
            }
        }
        onOther(pair);
    }
}

template <class OnEntity, class OnOther>
void runPass(PairStream &stream, OnEntity &&onEntity, OnOther &&onOther, bool curves = false)
{
    SectionTracker sections(false, curves);
    runPass(stream, sections, onEntity, onOther,
            [](const Pair &, const SectionTracker &) { return false; });
}
