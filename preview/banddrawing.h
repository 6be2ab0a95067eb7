#pragma once

#include "entitytable.h"
#include "previewrenderer.h"

class QImage;
class QRect;
class QSize;
class QTransform;

namespace preview {

// drawPreviewInBands(), with or without a cache of arc points for each band: a picture drawn
// once would only pay for the memory.
void drawInBands(QImage &target, const QTransform &toTarget, const EntityTable &table,
                 const PreviewOptions &options, const QSize &surface, const QRect &exposed,
                 bool cacheArcs);

} // namespace preview
