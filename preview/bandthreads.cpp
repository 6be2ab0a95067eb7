/*
 * Draws numbered bands in parallel on one shared pool of helper threads, with the caller joining
 * in as participant 0. A run publishes a job under mutex_ and raises generation_ to wake the
 * helpers; the threads claim bands through shared flags, and the run ends once busy_ is back at
 * zero. callerMutex_ admits one user of the pool at a time and is taken before mutex_.
 */
#include "bandthreads.h"

#include "helperthread.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class BandPool {
public:
    ~BandPool() { stop(); }

    // False when another caller holds the pool; the caller then draws alone.
    bool run(int count, const std::function<void(int)> &draw)
    {
        std::unique_lock caller(callerMutex_, std::try_to_lock);
        if (!caller.owns_lock()) return false;
        startHelpers();
        // One flag a band. The array belongs to this call, so no helper may still use it when
        // run() returns.
        auto claimed = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k)
            claimed[k].store(false, std::memory_order_relaxed);
        const Job job{&draw, claimed.get(), count, static_cast<int>(helpers_.size()) + 1};
        {
            std::lock_guard lock(mutex_);
            job_ = job;
            error_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        drain(job, 0);
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex_);
            // The caller's drain() has left no band unclaimed, so with busy_ at zero each has also
            // finished. Clearing the job under the same lock makes a helper that wakes late find
            // no job instead of freed flags.
            done_.wait(lock, [&] { return busy_ == 0; });
            job_ = Job{};
            error = std::exchange(error_, nullptr);
        }
        if (error) std::rethrow_exception(error);
        return true;
    }

    int threads()
    {
        std::lock_guard caller(callerMutex_);
        startHelpers();
        return static_cast<int>(helpers_.size()) + 1;
    }

    // Joins the helpers; the next run starts them again.
    void stop()
    {
        // Waits out a run in progress and keeps a new one from starting helpers during the join.
        std::lock_guard caller(callerMutex_);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : helpers_)
            t.join();
        helpers_.clear();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    struct Job {
        const std::function<void(int)> *draw = nullptr;
        std::atomic<bool> *claimed = nullptr;
        int count = 0, participants = 1;
    };

    // Called with callerMutex_ held.
    void startHelpers()
    {
        const std::size_t wanted = helpersBeside(1);
        if (helpers_.size() >= wanted) return;
        // Helpers use fonts, which must be let go while the application still exists.
        if (!postRoutineAdded_ && QCoreApplication::instance()) {
            qAddPostRoutine(&stopBandThreads);
            postRoutineAdded_ = true;
        }
        while (helpers_.size() < wanted) {
            try {
                const int participant = static_cast<int>(helpers_.size()) + 1;
                helpers_.emplace_back([this, participant] { helperLoop(participant); });
            } catch (...) {
                break; // fewer helpers, or none: the caller takes their bands
            }
        }
    }

    void drain(const Job &job, int participant)
    {
        auto take = [&](int k) {
            // The exchange lets one thread win the band. Relaxed order is enough, as the job and
            // the end of the work pass between threads under mutex_.
            if (job.claimed[k].exchange(true, std::memory_order_relaxed)) return;
            try {
                (*job.draw)(k);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
        };
        // With 8 bands and 4 participants, participant 1 tries 1 and 5 first; the second loop then
        // picks up what slower threads have not claimed.
        for (int k = participant; k < job.count; k += job.participants)
            take(k);
        for (int k = 0; k < job.count; ++k)
            take(k);
    }

    void helperLoop(int participant)
    {
        // A helper started after earlier runs wakes at once, as generation_ is past 0, and waits
        // again if no job is set.
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (!job_.draw) continue;
            const Job job = job_;
            // Counted under the lock that covered the copy, so run() cannot see zero in between.
            ++busy_;
            lock.unlock();
            drain(job, participant);
            lock.lock();
            if (--busy_ == 0) done_.notify_all();
        }
    }

    static void stopBandThreads();

    std::mutex callerMutex_;
    std::vector<std::thread> helpers_;
    bool postRoutineAdded_ = false;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    Job job_;
    int busy_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;

    friend BandPool &bandPool();
};

BandPool &bandPool()
{
    static BandPool pool;
    return pool;
}

void BandPool::stopBandThreads()
{
    BandPool &pool = bandPool();
    // stop() locks callerMutex_ itself, so the lock below must come after it. Resetting the flag
    // lets a later application object register the routine again.
    pool.stop();
    std::lock_guard caller(pool.callerMutex_);
    pool.postRoutineAdded_ = false;
}

} // namespace

void runBands(int count, const std::function<void(int)> &draw)
{
    if (count <= 0) return;
    if (count > 1 && bandPool().run(count, draw)) return;
    for (int k = 0; k < count; ++k)
        draw(k);
}

int bandThreads()
{
    return bandPool().threads();
}
