#pragma once

#include "entitytable.h"
#include "extent.h"
#include "linebatch.h"
#include "previewrenderer.h"
#include "viewmap.h"

#include <QtCore/QLineF>
#include <QtCore/QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace preview {

class ArcPointCache;

// A label as an entity hands it to a band: its text cell's top left and its number.
struct BandLabel {
    int x, y;
    qint64 value;
};

// What one slice of a view's entities draws on one band, mapped and cut once for all bands.
struct BandShare {
    std::vector<QLineF> lines, sideLines; // sideLines suit the band's side image
    std::vector<BandLabel> labels;
};

// One band's shares of all slices, in table order: shares[slice * bands + band].
struct PreparedBand {
    const BandShare *shares;
    int slices, bands, band;
};

// What the entity loop of drawView() tests against for one band.
struct BandView {
    QRect shown;     // surface pixels; empty: the band draws nothing
    Extent window;   // drawing units an entity's box must reach
    ShowBounds show; // a line must reach them to be kept
    SideRows sideRows;
    bool side; // the band has a side image for the lines that suit it
};

// Slices of the view's entities that are mapped at once; fixed, so that each keeps its arcs.
inline constexpr int mapSlices = 32;

// Lines and labels that the bands' lists may hold at once, about 64 MB; a larger view is drawn
// band by band, each mapping its own entities.
inline constexpr std::size_t maxShared = std::size_t(1) << 21;
// Entities a view must reach for that pass to pay.
inline constexpr std::size_t minShared = 1024;

// The shares of every slice and band, kept by the caller's thread along with their room.
std::vector<BandShare> &shareScratch(std::size_t count);

// The view whose entities mapForBands() maps, and its bands.
struct BandMapping {
    const EntityTable &table;
    const PreviewOptions &options;
    const ViewMap &toPixel;
    QRect area;
    const std::vector<BandView> &views;
    int labelHeight;
};

// Maps each entity of `order` once and hands each band the lines and labels that drawView()
// would draw there for it, with the same tests on the same values; `caches` holds one arc
// cache a slice. False when they would not fit in maxShared; the lists are then let go.
bool mapForBands(const BandMapping &mapping, const std::vector<std::int32_t> &order,
                 std::vector<std::unique_ptr<ArcPointCache>> *caches, BandShare *shares);

} // namespace preview
