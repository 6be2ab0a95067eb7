#include "chunkpool.h"

#include "largepages.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Slabs start at one large page and double up to this: a small table's lists then take
// no 32 MB at once, whose bookkeeping alone costs under a sanitizer.
constexpr std::size_t slabBytes = std::size_t(32) << 20;
} // namespace

ChunkPool::ChunkPool(std::size_t chunkBytes)
    : chunkBytes_(
          std::min(slabBytes, (std::max<std::size_t>(chunkBytes, 64) + 63) & ~std::size_t(63)))
{
}

ChunkPool::~ChunkPool()
{
    for (void *slab : slabs_)
        std::free(slab);
}

void *ChunkPool::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<std::size_t>(end_ - at_) < chunkBytes_) {
        slabs_.reserve(slabs_.size() + 1);
        const std::size_t grown = slabs_.size() < 4 ? largePageBytes << slabs_.size() : slabBytes;
        const std::size_t bytes = std::max(wholeLargePages(chunkBytes_), grown);
        void *slab = allocateLargePages(bytes);
        slabs_.push_back(slab);
        at_ = static_cast<char *>(slab);
        end_ = at_ + bytes;
    }
    void *chunk = at_;
    at_ += chunkBytes_;
    return chunk;
}
