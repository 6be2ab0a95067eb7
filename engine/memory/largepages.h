#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

// Why the engine's big arrays, slabs and buffers live on large pages, said once for all of
// them: on a virtual machine each 4 KB page fault can cost more than filling the page, and
// an array of megabytes on small pages faults in every one of them on the thread that
// first writes it. So arrays from largePagesFrom on are rounded up to whole 2 MB pages,
// start on a 2 MB boundary and ask for large pages: one fault per 2 MB, and reading them
// all over spares a page walk per access. Where every element is written before it is
// read they are left unzeroed, as zeroing would fault in every page up front.

// The size of a large page, which big arrays and slabs start on and ask for.
constexpr std::size_t largePageBytes = std::size_t(2) << 20;
// Arrays from this size on go on large pages, rounded up to whole ones.
constexpr std::size_t largePagesFrom = std::size_t(64) << 10;

// bytes rounded up to whole large pages: an array that asks for large pages takes them whole.
constexpr std::size_t wholeLargePages(std::size_t bytes)
{
    return (bytes + largePageBytes - 1) & ~(largePageBytes - 1);
}

// Room of bytes, a multiple of largePageBytes, on a 2 MB boundary and asking for large
// pages; given back with std::free.
inline void *allocateLargePages(std::size_t bytes)
{
    void *p = std::aligned_alloc(largePageBytes, bytes);
    if (!p) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

// An array left as allocated, whose every element is written before it is read; on
// large pages from largePagesFrom on.
template <class T> class Uninitialized {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    Uninitialized() = default;
    Uninitialized(const Uninitialized &) = delete;
    Uninitialized &operator=(const Uninitialized &) = delete;
    ~Uninitialized() { release(); }

    // Room for n elements; the old ones are gone.
    void allocate(std::size_t n)
    {
        release();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= largePagesFrom) {
            const std::size_t rounded = wholeLargePages(bytes);
            data_ = static_cast<T *>(::operator new(rounded, std::align_val_t(largePage)));
            madvise(data_, rounded, MADV_HUGEPAGE);
            aligned_ = true;
        } else {
            data_ = static_cast<T *>(::operator new(bytes > 0 ? bytes : 1));
        }
        size_ = n;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T *begin() { return data_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }
    void swap(Uninitialized &other)
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(aligned_, other.aligned_);
    }

private:
    static constexpr std::size_t largePage = largePageBytes;

    void release()
    {
        if (aligned_)
            ::operator delete(data_, std::align_val_t(largePage));
        else
            ::operator delete(data_);
        data_ = nullptr;
        size_ = 0;
        aligned_ = false;
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    bool aligned_ = false;
};

// For a std::vector of a large array whose every element is written before it is
// read: the elements a resize adds are left unzeroed, and from largePagesFrom on the
// array is on large pages, as Uninitialized's.
template <class T> struct BulkAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = BulkAllocator<U>;
    };
    BulkAllocator() = default;
    template <class U> BulkAllocator(const BulkAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < largePagesFrom) return std::allocator<T>::allocate(n);
        const std::size_t rounded = wholeLargePages(bytes);
        void *p = ::operator new(rounded, std::align_val_t(largePage));
        madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n)
    {
        if (n * sizeof(T) < largePagesFrom)
            std::allocator<T>::deallocate(p, n);
        else
            ::operator delete(p, std::align_val_t(largePage));
    }
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

private:
    static constexpr std::size_t largePage = largePageBytes;
};

template <class T, class U>
bool operator==(const BulkAllocator<T> &, const BulkAllocator<U> &) noexcept
{
    return true;
}

// A std::vector of a large array whose every element is written before it is read.
template <class T> using BulkVector = std::vector<T, BulkAllocator<T>>;
