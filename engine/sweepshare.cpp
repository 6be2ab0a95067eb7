/*
 * Lets a writer thread and a helper thread share work: the helper prepares the window after the
 * writer's, and either joins a sweep the other has opened. The helper claims a window with
 * claimAhead() and settles it with aheadReady() or aheadFailed(). The writer asks with
 * awaitAhead(), then calls takeAhead() on true, or ownPlanned() and ownGathered() on false. One
 * mutex guards the state they share, except the atomic chunk counter.
 */
#include "sweepshare.h"

bool SweepShare::awaitAhead(std::int64_t from, std::vector<char> &buf)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (aheadFrom_ == from) {
        for (;;) {
            // Wakes for an open sweep too, so that the writer spends its wait on the helper's
            // chunks.
            aheadSettledOrOpen_.wait(hold, [&] { return aheadSettled(from) || sweepOpen(); });
            if (aheadSettled(from)) break;
            helpSweep(hold, buf);
        }
        if (aheadReady_) return true;
    }
    own_ = Own::Planning;
    return false;
}

std::int64_t SweepShare::takeAhead()
{
    std::lock_guard<std::mutex> hold(lock_);
    // The next claim starts at writerEnd_, so it moves on before the helper is woken.
    writerEnd_ = aheadTo_;
    loaded_ += aheadBytes_;
    aheadReady_ = false;
    aheadFrom_ = -1;
    helpWanted_.notify_one();
    return writerEnd_;
}

void SweepShare::ownPlanned(std::int64_t end, std::uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(lock_);
    writerEnd_ = end;
    loaded_ += bytes;
    own_ = Own::Gathering;
    helpWanted_.notify_one();
}

void SweepShare::ownGathered()
{
    std::lock_guard<std::mutex> hold(lock_);
    own_ = Own::Idle;
    helpWanted_.notify_one();
}

void SweepShare::writerDone()
{
    std::lock_guard<std::mutex> hold(lock_);
    writerDone_ = true;
    helpWanted_.notify_one();
}

bool SweepShare::claimAhead(std::vector<char> &buf, std::int64_t &from, std::uint64_t &loaded)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        helpWanted_.wait(hold, [&] { return helpOver() || sweepOpen() || claimable(); });
        if (helpOver()) return false;
        if (!sweepOpen()) break;
        helpSweep(hold, buf);
    }
    from = writerEnd_;
    loaded = loaded_;
    aheadFrom_ = from;
    aheadReady_ = false;
    return true;
}

void SweepShare::aheadReady(std::int64_t end, std::uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(lock_);
    aheadTo_ = end;
    aheadBytes_ = bytes;
    aheadReady_ = true;
    aheadSettledOrOpen_.notify_one();
}

void SweepShare::aheadFailed()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Matches no window's start, so awaitAhead() returns false and the writer plans the window
    // itself.
    aheadFrom_ = -2;
    aheadSettledOrOpen_.notify_one();
}

bool SweepShare::sweep(Sweep &s, std::vector<char> &buf)
{
    bool opened = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!sweep_) {
            sweep_ = &s;
            sweepNext_.store(0, std::memory_order_relaxed);
            sweepOk_ = true;
            // The other thread waits on one of these.
            aheadSettledOrOpen_.notify_one();
            helpWanted_.notify_one();
            opened = true;
        }
    }
    // Only one sweep is open at a time: a second caller does its own alone, as chunk 0 of 1.
    if (!opened) return s.sweepChunk(0, 1, buf);
    const bool ok = takeChunks(s, buf);
    std::unique_lock<std::mutex> hold(lock_);
    // A helper may still be running chunks of s, which belongs to the caller, so returning earlier
    // would leave it a dangling reference.
    sweepLeftBy_.wait(hold, [&] { return sweepLeft(); });
    sweep_ = nullptr;
    return ok && sweepOk_;
}

void SweepShare::helpSweep(std::unique_lock<std::mutex> &hold, std::vector<char> &buf)
{
    Sweep &s = *sweep_;
    ++sweepHelpers_;
    hold.unlock();
    const bool ok = takeChunks(s, buf);
    hold.lock();
    sweepOk_ = sweepOk_ && ok;
    --sweepHelpers_;
    sweepLeftBy_.notify_one();
}

bool SweepShare::takeChunks(Sweep &s, std::vector<char> &buf)
{
    bool ok = true;
    // The counter hands each chunk to one thread; a failed chunk does not stop the others.
    for (std::size_t c; (c = sweepNext_.fetch_add(1, std::memory_order_relaxed)) < sweepChunks;)
        ok = s.sweepChunk(c, sweepChunks, buf) && ok;
    return ok;
}
