#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

// Chunks of one size cut from slabs on large pages, for lists that many threads fill
// at once, in place of each thread's own small lists. Only the pages of a slab that are
// touched become resident.
class ChunkPool {
public:
    explicit ChunkPool(std::size_t chunkBytes);
    ChunkPool(const ChunkPool &) = delete;
    ChunkPool &operator=(const ChunkPool &) = delete;
    ~ChunkPool();

    // A fresh chunk, from any thread; it stays until the pool goes.
    void *take();
    std::size_t chunkBytes() const { return chunkBytes_; }

private:
    std::size_t chunkBytes_;
    std::mutex mutex_;
    std::vector<void *> slabs_;
    char *at_ = nullptr, *end_ = nullptr; // the current slab's room
};

// A list of T in chunks of a pool, filled by one thread at a time.
template <class T> class PooledList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit PooledList(ChunkPool &pool)
        : pool_(&pool), perChunk_(pool.chunkBytes() / sizeof(T)), used_(perChunk_)
    {
    }

    void push(const T &v)
    {
        if (used_ == perChunk_) {
            chunks_.push_back(static_cast<T *>(pool_->take()));
            used_ = 0;
        }
        ::new (static_cast<void *>(chunks_.back() + used_++)) T(v);
    }
    std::size_t size() const
    {
        return chunks_.empty() ? 0 : (chunks_.size() - 1) * perChunk_ + used_;
    }
    // f(element) for every element in the order pushed.
    template <class F> void forEach(F &&f) const
    {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const std::size_t n = c + 1 < chunks_.size() ? perChunk_ : used_;
            for (std::size_t i = 0; i < n; ++i)
                f(chunks_[c][i]);
        }
    }

private:
    ChunkPool *pool_;
    std::size_t perChunk_, used_;
    std::vector<T *> chunks_;
};
