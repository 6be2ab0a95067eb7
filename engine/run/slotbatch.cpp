#include "slotbatch.h"

#include <algorithm>

BatchSizes batchSizesFor(std::uint64_t inputEnd, std::uint64_t stretchBytes,
                           std::uint64_t batchBytes)
{
    BatchSizes sizes;
    // A quarter of the input, at least 16 MB, for memory well under one and a half
    // times the input.
    sizes.batch = std::max<std::uint64_t>(16u << 20, inputEnd / 4);
    // Each sweep reads nearly the whole input however small its slot batch: a quarter
    // spares sweeps, and the output still keeps pace with the ordering.
    sizes.enough = std::max<std::uint64_t>(4u << 20, inputEnd / 4);
    if (batchBytes > 0) sizes.batch = sizes.enough = batchBytes;
    // The last slot batch, the writer's or the one claimed ahead, takes up to one and a
    // half: late in a large drawing, the memory the ordering's index gave back.
    sizes.largest = std::min(stretchBytes, sizes.batch + sizes.batch / 2);
    // Below 8 MB a second thread costs more than the part of the sweep it takes; the
    // small slot batches of the tests are shared from half their size.
    sizes.sharedFrom = std::min<std::uint64_t>(8u << 20, sizes.batch / 2);
    return sizes;
}
