#include "chunkpool.h"

#include "largepages.h"

#include <algorithm>
#include <cstdlib>

namespace {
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
        void *slab = allocateLargePages(slabBytes);
        slabs_.push_back(slab);
        at_ = static_cast<char *>(slab);
        end_ = at_ + slabBytes;
    }
    void *chunk = at_;
    at_ += chunkBytes_;
    return chunk;
}
