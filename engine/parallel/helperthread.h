#pragma once

#include "partpool.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <sched.h>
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

    // Starts job; false when no thread can be had, or none is to be.
    template <class Job> bool start(Job &&job)
    {
        if (OnThisThreadOnly::active()) return false;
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

// The cores this process may run on (its affinity, as taskset or a cpuset sets it), at
// least one and at most 64; all of the machine's where that cannot be asked.
inline std::size_t usableCores()
{
    std::size_t cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = static_cast<std::size_t>(CPU_COUNT(&set));
    return std::clamp<std::size_t>(cores, 1, 64);
}

// How many threads a pool starts beside `busy` threads that already work: the one way
// every pool of the program is sized, one thread a usable core in all.
inline std::size_t helpersBeside(std::size_t busy)
{
    const std::size_t cores = usableCores();
    return cores > busy ? cores - busy : 0;
}

// job(part) for every part in 0 .. parts - 1, on this thread and the threads of the
// part pool, one per further core; each takes the next part not yet taken. What a part
// computes must depend on the part alone: then the result is the same for any count of
// threads. The first failure is rethrown once every part is done.
template <class Job> void runParts(std::size_t parts, const Job &job)
{
    // A single part needs no pool: a small input then starts no threads at all.
    if (parts <= 1 || OnThisThreadOnly::active()) {
        std::exception_ptr failure;
        for (std::size_t part = 0; part < parts; ++part) {
            try {
                job(part);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        return;
    }
    PartPool::shared().run(
        parts,
        [](const void *context, std::size_t part) { (*static_cast<const Job *>(context))(part); },
        &job);
}

// The parts of [0, n) in partSize indices, the last shorter: part k is
// [k * partSize, (k + 1) * partSize).
inline std::size_t partsOf(std::size_t n, std::size_t partSize)
{
    return (n + partSize - 1) / partSize;
}

// job(part, from, to) for each part of [0, n) as partsOf cuts them, run as runParts runs
// them.
template <class Job> void forEachPart(std::size_t n, std::size_t partSize, const Job &job)
{
    runParts(partsOf(n, partSize), [&](std::size_t part) {
        job(part, part * partSize, std::min(n, (part + 1) * partSize));
    });
}

// job(i) for every i in [0, n), in the parts forEachPart makes.
template <class Job> void forEachIndex(std::size_t n, std::size_t partSize, const Job &job)
{
    forEachPart(n, partSize, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            job(i);
    });
}
