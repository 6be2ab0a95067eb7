#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

// A job on a thread of its own beside the calling one. Its failure is kept and
// rethrown by join(), so nothing escapes the thread; a thread that cannot be had
// is no error, the caller then runs the job itself.
class HelperThread {
public:
    HelperThread() = default;
    HelperThread(const HelperThread &) = delete;
    HelperThread &operator=(const HelperThread &) = delete;
    // Joins without rethrowing: the caller is already on its way out with a failure.
    ~HelperThread()
    {
        if (thread_.joinable()) thread_.join();
    }

    // Starts job; false when no thread can be had.
    template <class Job> bool start(Job &&job)
    {
        try {
            thread_ = std::thread([this, job = std::forward<Job>(job)]() mutable {
                try {
                    job();
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }
    bool running() const { return thread_.joinable(); }
    // Waits for the job and rethrows its failure.
    void join()
    {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::thread thread_;
    std::exception_ptr failure_;
};

// first on a helper thread and second on this one when parallel and a thread can be
// had, else first and then second here. The first failure is rethrown once both are done.
template <class First, class Second> void runBoth(bool parallel, First &&first, Second &&second)
{
    HelperThread helper;
    if (!parallel || !helper.start(first)) first();
    second();
    helper.join();
}
