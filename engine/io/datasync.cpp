#include "datasync.h"

#include <cerrno>
#include <unistd.h>

bool DataSync::start(int fd)
{
    fd_ = fd;
    return thread_.start([this] { run(); });
}

void DataSync::wrote(std::uint64_t total)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        written_ = total;
    }
    wanted_.notify_one();
}

bool DataSync::stop()
{
    if (!thread_.running()) return !failed_;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wanted_.notify_one();
    thread_.join();
    return !failed_;
}

void DataSync::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wanted_.wait(hold, [this] { return stopping_ || written_ > synced_; });
        // What was announced is synced before the thread ends: the final sync has
        // to wait for it either way.
        if (written_ <= synced_) return;
        const std::uint64_t upTo = written_;
        hold.unlock();
        const bool ok = fdatasync(fd_) == 0;
        const int error = errno;
        hold.lock();
        synced_ = upTo;
        // A file system that cannot sync leaves it to the final sync, which says so.
        if (!ok && error == EINVAL) return;
        if (!ok) {
            failed_ = true;
            return;
        }
    }
}
