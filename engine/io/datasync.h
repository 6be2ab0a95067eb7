#pragma once

#include "helperthread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Syncs a file's data to its device on a thread of its own while the file is
// still being written. A sync commits what the writes before it allocated; one
// sync at the end of a large fresh file waits for all of that at once, while
// syncs along the way leave the final one little to do.
class DataSync {
public:
    DataSync() = default;
    DataSync(const DataSync &) = delete;
    DataSync &operator=(const DataSync &) = delete;
    ~DataSync() { stop(); }

    // Starts syncing fd; false when no thread can be had.
    bool start(int fd);
    bool running() const { return thread_.running(); }
    // total bytes are written so far: the next sync covers them.
    void wrote(std::uint64_t total);
    // Syncs what was announced and ends the thread. False when a sync failed: the
    // kernel reports a write error to a file once, so the final sync would not.
    bool stop();

private:
    void run();

    int fd_ = -1;
    HelperThread thread_;
    std::mutex lock_;
    std::condition_variable wanted_;
    std::uint64_t written_ = 0, synced_ = 0; // under lock_
    bool stopping_ = false, failed_ = false;
};
