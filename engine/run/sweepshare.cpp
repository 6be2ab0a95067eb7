#include "sweepshare.h"

#include <algorithm>

SweepShare::~SweepShare()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        crewDone_ = true;
    }
    crewWanted_.notify_all();
    crew_.reset(); // each member is joined
}

bool SweepShare::awaitAhead(std::int64_t from, IoBuffer &buf)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (aheadFrom_ == from) {
        for (;;) {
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

bool SweepShare::claimAhead(IoBuffer &buf, std::int64_t &from, std::uint64_t &loaded)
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
    aheadFrom_ = -2;
    aheadSettledOrOpen_.notify_one();
}

bool SweepShare::sweep(Sweep &s, std::uint64_t bytes, IoBuffer &buf)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!crewStarted_) startCrew(bytes, buf.size());
        s.next_.store(0, std::memory_order_relaxed);
        s.helpers_ = 0;
        s.ok_ = true;
        // Each side has at most one sweep open.
        (open_[0] ? open_[1] : open_[0]) = &s;
        // The other thread waits on one of these.
        aheadSettledOrOpen_.notify_one();
        helpWanted_.notify_one();
        crewWanted_.notify_all();
    }
    const bool ok = takeChunks(s, buf);
    std::unique_lock<std::mutex> hold(lock_);
    sweepLeftBy_.wait(hold, [&] { return s.helpers_ == 0; });
    (open_[0] == &s ? open_[0] : open_[1]) = nullptr;
    return ok && s.ok_;
}

void SweepShare::helpSweep(std::unique_lock<std::mutex> &hold, IoBuffer &buf)
{
    // Its opener may have taken the last chunks since the wait looked.
    Sweep *open = openSweep();
    if (!open) return;
    Sweep &s = *open;
    ++s.helpers_;
    hold.unlock();
    const bool ok = takeChunks(s, buf);
    hold.lock();
    s.ok_ = s.ok_ && ok;
    --s.helpers_;
    // Both sides may wait for their sweeps.
    sweepLeftBy_.notify_all();
}

bool SweepShare::takeChunks(Sweep &s, IoBuffer &buf)
{
    bool ok = true;
    for (std::size_t c; (c = s.next_.fetch_add(1, std::memory_order_relaxed)) < sweepChunks;)
        ok = s.sweepChunk(c, sweepChunks, buf) && ok;
    return ok;
}

void SweepShare::startCrew(std::uint64_t bytes, std::size_t bufBytes)
{
    // A member for every 256 KB, on the cores left to spare: the ordering and both
    // sides of the second pass may each have one.
    constexpr std::uint64_t bytesPerMember = 256u << 10;
    if (bytes < bytesPerMember) return;
    crewStarted_ = true;
    const std::size_t members = std::min<std::size_t>(
        {helpersBeside(3), sweepChunks / 4, static_cast<std::size_t>(bytes / bytesPerMember)});
    crew_.reset(new HelperThread[members]);
    for (std::size_t i = 0; i < members; ++i)
        if (!crew_[i].start([this, bufBytes] { crewMember(bufBytes); }))
            break; // no thread to be had: the sweeps go without it
}

void SweepShare::crewMember(std::size_t bufBytes)
{
    // Its own buffer, taken on its own thread and not under the lock.
    IoBuffer buf(bufBytes);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        crewWanted_.wait(hold, [&] { return crewDone_ || sweepOpen(); });
        if (crewDone_) return;
        helpSweep(hold, buf);
    }
}
