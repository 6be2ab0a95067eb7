#pragma once

#include <cstddef>

// Room for the reads and writes of the passes, left as allocated. Up to pooledBytes it
// comes from large pages that the process keeps and hands on, as the passes' threads
// take some twenty between them, one pass's after the other's. Larger room, for a long
// line, comes from the heap.
class IoBuffer {
public:
    static constexpr std::size_t pooledBytes = std::size_t(256) << 10;

    IoBuffer() = default;
    explicit IoBuffer(std::size_t n) { allocate(n); }
    ~IoBuffer() { release(); }
    IoBuffer(IoBuffer &&other) noexcept { *this = static_cast<IoBuffer &&>(other); }
    IoBuffer &operator=(IoBuffer &&other) noexcept;
    IoBuffer(const IoBuffer &) = delete;
    IoBuffer &operator=(const IoBuffer &) = delete;

    // Room for n bytes; the old ones are gone.
    void allocate(std::size_t n);
    char *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release();

    char *data_ = nullptr;
    std::size_t size_ = 0;
    bool pooled_ = false;
};
