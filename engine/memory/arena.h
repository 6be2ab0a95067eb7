#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <vector>

#include "largepages.h"

// Storage that never moves what it holds once closed and never copies the whole
// of itself to grow: a doubling vector would briefly need twice its size, and
// the captured lines of a large drawing are about as big as the drawing.

namespace detail {
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
} // namespace detail

// Append-only runs of T. One run is open at a time; a closed run stays where it is.
template <class T> class Arena {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit Arena(std::size_t chunkElements = (4u << 20) / sizeof(T))
        : chunkElements_(chunkElements), nextChunk_(firstChunk())
    {
    }

    void clear()
    {
        chunks_.clear();
        cur_ = nullptr;
        used_ = cap_ = open_ = 0;
        nextChunk_ = firstChunk();
    }

    // Takes over the other arena's closed runs, which stay where they are.
    void adopt(Arena &other)
    {
        // The current chunk stays last, where grow() expects it.
        chunks_.insert(chunks_.begin(), std::make_move_iterator(other.chunks_.begin()),
                       std::make_move_iterator(other.chunks_.end()));
        other.chunks_.clear();
        other.clear();
    }

    // Starts a new run at the current end.
    void open() { open_ = used_; }

    void push(const T *data, std::size_t n)
    {
        if (n == 0) return;
        if (cap_ - used_ < n) grow(n);
        std::memcpy(cur_ + used_, data, n * sizeof(T));
        used_ += n;
    }
    void push(const T &v) { push(&v, 1); }

    // Room for n more elements of the open run, to be filled by the caller.
    T *extend(std::size_t n)
    {
        if (cap_ - used_ < n) grow(n);
        T *p = cur_ + used_;
        used_ += n;
        return p;
    }

    // Keeps only the first n elements of the open run.
    void truncateOpen(std::size_t n)
    {
        if (n < used_ - open_) used_ = open_ + n;
    }

    // Pointer to the element i of the open run.
    T *openData() { return cur_ + open_; }
    std::size_t openSize() const { return used_ - open_; }

    // Ends the open run; the returned pointer stays valid until clear().
    T *close()
    {
        T *p = cur_ ? cur_ + open_ : nullptr;
        open_ = used_;
        return p;
    }

private:
    void grow(std::size_t n)
    {
        std::size_t keep = used_ - open_;
        std::size_t want = keep + n;
        const std::size_t base = nextChunk_;
        nextChunk_ = std::min(chunkElements_, nextChunk_ * 2);
        std::size_t size = base;
        while (size < want * 2 && size < want + base)
            size *= 2;
        if (size < want) size = want;
        T *fresh = allocateChunk(size);
        if (keep) std::memcpy(fresh, cur_ + open_, keep * sizeof(T));
        // A run that filled a chunk alone leaves nothing behind in it.
        if (cur_ && open_ == 0 && keep) chunks_.pop_back();
        chunks_.emplace_back(fresh);
        cur_ = fresh;
        cap_ = size;
        used_ = keep;
        open_ = 0;
    }

    // Chunks from largePagesFrom on are made whole large pages; n grows to what the
    // chunk holds.
    static T *allocateChunk(std::size_t &n)
    {
        if (n * sizeof(T) >= largePagesFrom) {
            const std::size_t bytes = wholeLargePages(n * sizeof(T));
            n = bytes / sizeof(T);
            return static_cast<T *>(allocateLargePages(bytes));
        }
        void *p = std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }

    // The chunks start small and double: a small input then faults in few fresh pages.
    std::size_t firstChunk() const
    {
        return std::max<std::size_t>(1, std::min(chunkElements_, (16u << 10) / sizeof(T)));
    }

    std::vector<std::unique_ptr<T, detail::FreeDeleter>> chunks_;
    std::size_t chunkElements_;
    std::size_t nextChunk_;
    T *cur_ = nullptr;
    std::size_t used_ = 0, cap_ = 0, open_ = 0;
};

// Indexable sequence stored in fixed blocks, so growing never copies more than
// the first block, which starts small and doubles to its full size. The full
// blocks are cut one after another from slabs on large pages, the first too once
// it passes 64 KB.
template <class T, unsigned BlockBits = 14> class ChunkedVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));

public:
    static constexpr std::size_t blockSize = std::size_t(1) << BlockBits;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear()
    {
        blocks_.clear();
        owned_.clear();
        slabAt_ = slabEnd_ = nullptr;
        size_ = capacity_ = 0;
    }

    T &operator[](std::size_t i) { return blocks_[i >> BlockBits][i & (blockSize - 1)]; }
    const T &operator[](std::size_t i) const
    {
        return blocks_[i >> BlockBits][i & (blockSize - 1)];
    }

    // Moves all of other's elements to the end and takes over its blocks: they
    // are shifted in place to line up, which spares the fresh pages a copy
    // would fault in.
    void takeAll(ChunkedVector &other)
    {
        ChunkedVector *one[] = {&other};
        takeAllOf(one, 1, [](std::size_t count, const auto &work) {
            for (std::size_t k = 0; k < count; ++k)
                work(k);
        });
    }

    // takeAll of each of parts in turn. The parts' shifts, which touch every element,
    // are independent of each other: run(count, work) calls work(k) for each k below
    // count, on as many threads as it likes.
    template <class Run>
    void takeAllOf(ChunkedVector *const *parts, std::size_t count, const Run &run)
    {
        // How many of each part's elements fill up the block that the ones before end
        // in; the rest of a part of several blocks is shifted down by that many and
        // its blocks are taken over. A part of one block may be a small first one: its
        // elements are copied over.
        std::vector<std::size_t> head(count);
        std::vector<std::unique_ptr<T, detail::FreeDeleter>> saved(count);
        std::size_t at = size_;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t n = parts[k]->size_;
            head[k] = std::min((blockSize - (at & (blockSize - 1))) & (blockSize - 1), n);
            at += n;
        }
        run(count, [&](std::size_t k) {
            ChunkedVector &part = *parts[k];
            if (part.blocks_.size() <= 1 || head[k] == 0) return;
            saved[k].reset(allocateSaved(head[k]));
            std::memcpy(saved[k].get(), part.blocks_[0], head[k] * sizeof(T));
            part.shiftDown(head[k]);
        });
        for (std::size_t k = 0; k < count; ++k) {
            ChunkedVector &part = *parts[k];
            if (part.blocks_.size() <= 1) {
                for (std::size_t i = 0; i < part.size_; ++i)
                    emplaceBack() = part[i];
                part.clear();
                continue;
            }
            // The blocks taken over are taken as full, as the part's are.
            fillFirstBlock();
            if (head[k] > 0) std::memcpy(&(*this)[size_], saved[k].get(), head[k] * sizeof(T));
            size_ += head[k];
            const std::size_t rest = part.size_ - head[k];
            for (std::size_t b = 0; b < (rest + blockSize - 1) / blockSize; ++b)
                blocks_.push_back(part.blocks_[b]);
            // Blocks left over stay allocated until this vector goes.
            for (auto &storage : part.owned_)
                owned_.push_back(std::move(storage));
            size_ += rest;
            capacity_ = blocks_.size() * blockSize;
            part.clear();
        }
    }

    // Grows to n elements, the new ones left as allocated: for a caller that writes every
    // one of them, on as many threads as it likes, where their pages then fault in.
    void growTo(std::size_t n)
    {
        while (capacity_ < n)
            grow();
        size_ = std::max(size_, n);
    }

    T &emplaceBack()
    {
        if (size_ == capacity_) grow();
        return *::new (&(*this)[size_++]) T();
    }

private:
    // Every element is constructed by emplaceBack: the storage is left as allocated.
    static T *allocate(T *old, std::size_t n)
    {
        T *fresh = static_cast<T *>(std::realloc(old, n * sizeof(T)));
        if (!fresh) throw std::bad_alloc();
        return fresh;
    }

    // Room for a part's head while it is shifted, on large pages once it is large.
    static T *allocateSaved(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < largePagesFrom) return allocate(nullptr, n);
        return static_cast<T *>(allocateLargePages(wholeLargePages(bytes)));
    }

    // Moves every element down by `by` places, across the blocks, which are all full.
    void shiftDown(std::size_t by)
    {
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            T *block = blocks_[k];
            std::memmove(block, block + by, (blockSize - by) * sizeof(T));
            if (k + 1 < blocks_.size())
                std::memcpy(block + (blockSize - by), blocks_[k + 1], by * sizeof(T));
        }
    }

    // Only while the first block is the only one: it is then owned_[0].
    void resizeFirstBlock(std::size_t n)
    {
        T *fresh = allocate(blocks_[0], n);
        (void)owned_[0].release(); // realloc took it over
        owned_[0].reset(fresh);
        blocks_[0] = fresh;
        capacity_ = n;
    }

    static constexpr std::size_t slabBytes = std::size_t(32) << 20;
    static constexpr std::size_t blockBytes = (blockSize * sizeof(T) + 63) & ~std::size_t(63);
    static constexpr bool slabbed = blockBytes >= largePagesFrom && blockBytes <= slabBytes;

    // A full block after the first, cut from the current slab or a fresh one. Only
    // the slab's pages that are touched become resident, so a slab can be large.
    T *fullBlock()
    {
        // Small blocks gain little from large pages.
        if (!slabbed) {
            T *block = allocate(nullptr, blockSize);
            owned_.emplace_back(block);
            return block;
        }
        if (static_cast<std::size_t>(slabEnd_ - slabAt_) < blockBytes) {
            void *slab = allocateLargePages(slabBytes);
            owned_.emplace_back(slab);
            slabAt_ = static_cast<char *>(slab);
            slabEnd_ = slabAt_ + slabBytes;
        }
        T *block = reinterpret_cast<T *>(slabAt_);
        slabAt_ += blockBytes;
        return block;
    }

    void growFirstBlock(std::size_t n)
    {
        // Past largePagesFrom the first block moves into a slab, as the full blocks'.
        if (!slabbed || n * sizeof(T) < largePagesFrom) {
            resizeFirstBlock(n);
            return;
        }
        T *block = fullBlock();
        std::memcpy(block, blocks_[0], size_ * sizeof(T));
        owned_.erase(owned_.begin()); // the small first block
        blocks_[0] = block;
        capacity_ = blockSize;
    }

    void fillFirstBlock()
    {
        if (blocks_.size() == 1 && capacity_ < blockSize) growFirstBlock(blockSize);
    }

    void grow()
    {
        if (blocks_.empty()) {
            const std::size_t first =
                std::max<std::size_t>(1, std::min(blockSize, (4u << 10) / sizeof(T)));
            T *block = allocate(nullptr, first);
            owned_.emplace_back(block);
            blocks_.push_back(block);
            capacity_ = first;
        } else if (capacity_ < blockSize) {
            growFirstBlock(std::min(blockSize, 2 * capacity_));
        } else {
            blocks_.push_back(fullBlock());
            capacity_ += blockSize;
        }
    }

    std::vector<T *> blocks_;
    // Everything allocated: the first block, and slabs or blocks of their own.
    std::vector<std::unique_ptr<void, detail::FreeDeleter>> owned_;
    char *slabAt_ = nullptr, *slabEnd_ = nullptr; // the current slab's room
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
