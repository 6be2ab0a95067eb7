#include "iobuffer.h"

#include "largepages.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif
#else
constexpr bool addressSanitized = false;
#endif

// The buffers given back, cut from large pages that stay with the process: a few
// megabytes at most, as many as the threads of one pass hold at once.
struct Pool {
    std::mutex lock;
    std::vector<char *> free;

    char *take()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (free.empty()) {
            char *page = static_cast<char *>(allocateLargePages(largePageBytes));
            for (std::size_t at = largePageBytes; at > 0; at -= IoBuffer::pooledBytes)
                free.push_back(page + at - IoBuffer::pooledBytes);
        }
        char *buffer = free.back();
        free.pop_back();
        return buffer;
    }
    void give(char *buffer)
    {
        std::lock_guard<std::mutex> hold(lock);
        free.push_back(buffer);
    }
};

// Never destroyed: threads of the pool may give buffers back while the process ends.
Pool &pool()
{
    static Pool *shared = new Pool;
    return *shared;
}

} // namespace

IoBuffer &IoBuffer::operator=(IoBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        pooled_ = other.pooled_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.pooled_ = false;
    }
    return *this;
}

void IoBuffer::allocate(std::size_t n)
{
    release();
    if (n == 0) return;
    // Each on its own under AddressSanitizer, so that it sees a read past the end.
    constexpr bool pooling = !addressSanitized;
    if (pooling && n <= pooledBytes) {
        data_ = pool().take();
        pooled_ = true;
    } else {
        data_ = static_cast<char *>(::operator new(n));
    }
    size_ = n;
}

void IoBuffer::release()
{
    if (pooled_)
        pool().give(data_);
    else
        ::operator delete(data_);
    data_ = nullptr;
    size_ = 0;
    pooled_ = false;
}
