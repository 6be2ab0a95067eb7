#pragma once

#include "helperthread.h"
#include "iobuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// How the writer's thread and, once the ordering is done, the thread that ordered
// share the second pass: that thread claims and gathers the slot batch after the
// writer's, and whichever thread waits for the other takes chunks of its sweep.
// A crew of helper threads on the cores left over takes chunks of every sweep.
class SweepShare {
public:
    // A sweep in chunks, which any of the threads may take.
    class Sweep {
    public:
        // Chunk c of chunks, read through buf; false once a read failed.
        virtual bool sweepChunk(std::size_t c, std::size_t chunks, IoBuffer &buf) = 0;

    protected:
        ~Sweep() = default;

    private:
        friend class SweepShare;
        std::atomic<std::size_t> next_{0}; // the first chunk nobody took yet
        int helpers_ = 0;                  // threads but its opener inside it, under lock_
        bool ok_ = true;                   // their reads, under lock_
    };

    explicit SweepShare(std::int64_t slots) : slots_(slots) {}
    ~SweepShare();
    SweepShare(const SweepShare &) = delete;
    SweepShare &operator=(const SweepShare &) = delete;

    // The writer's side, at its next slot batch, from slot `from` on. True once the
    // slot batch claimed ahead there is ready: take it with takeAhead. Else none is
    // claimed there or its gathering failed, and the writer plans its own, which
    // holds off any claim until ownPlanned. Helps with the other's sweep meanwhile.
    bool awaitAhead(std::int64_t from, IoBuffer &buf);
    // The ready slot batch is the writer's: returns the first slot after it.
    std::int64_t takeAhead();
    // The writer's own slot batch ends before slot end and holds bytes; its sweep follows.
    void ownPlanned(std::int64_t end, std::uint64_t bytes);
    void ownGathered();
    // However the writer ends, the other thread must not wait for it.
    void writerDone();
    // Of the stretches in the writer's slot batches so far; on the writer's thread.
    std::uint64_t loadedBytes() const { return loaded_; }

    // The other thread's side. Claims the slot batch after the writer's, once the writer
    // has taken the one claimed before, and helps with its sweeps meanwhile: from is
    // its first slot, loaded the bytes of the writer's slot batches before it. False once
    // the writer needs no more help: it is done, or it has every slot and sweeps no more.
    bool claimAhead(IoBuffer &buf, std::int64_t &from, std::uint64_t &loaded);
    // The claimed slot batch is gathered: its slots end before end and hold bytes.
    void aheadReady(std::int64_t end, std::uint64_t bytes);
    // No slot batch will come from this side any more.
    void aheadFailed();

    // Either side: sweeps s, which gathers bytes, in chunks, which the crew and the
    // other thread while it waits may take. False once a read failed.
    bool sweep(Sweep &s, std::uint64_t bytes, IoBuffer &buf);

private:
    enum class Own { Idle, Planning, Gathering };
    static constexpr std::size_t sweepChunks = 32;

    // The conditions the waits stand on, all under lock_.
    // The slot batch claimed at from is ready, or none is claimed there any more.
    bool aheadSettled(std::int64_t from) const { return aheadReady_ || aheadFrom_ != from; }
    // An open sweep with chunks left that nobody took yet, or null.
    Sweep *openSweep() const
    {
        for (Sweep *s : open_)
            if (s && s->next_.load(std::memory_order_relaxed) < sweepChunks) return s;
        return nullptr;
    }
    bool sweepOpen() const { return openSweep() != nullptr; }
    // The slot batch after the writer's is free to claim.
    bool claimable() const
    {
        return aheadFrom_ == -1 && own_ != Own::Planning && writerEnd_ < slots_;
    }
    // The writer needs no more help.
    bool helpOver() const
    {
        return writerDone_ || (aheadFrom_ == -1 && own_ == Own::Idle && writerEnd_ >= slots_);
    }
    void helpSweep(std::unique_lock<std::mutex> &hold, IoBuffer &buf);
    static bool takeChunks(Sweep &s, IoBuffer &buf);
    // Starts the crew, once a sweep gathers enough bytes to be worth its threads,
    // for sweeps read through buffers of bufBytes.
    void startCrew(std::uint64_t bytes, std::size_t bufBytes);
    void crewMember(std::size_t bufBytes);

    const std::int64_t slots_;
    std::mutex lock_;
    std::condition_variable aheadSettledOrOpen_; // the writer waits on it
    std::condition_variable helpWanted_;         // the other thread waits on it
    std::condition_variable sweepLeftBy_;        // a sweep's opener waits on it
    std::condition_variable crewWanted_;         // the crew waits on it
    std::int64_t writerEnd_ = 0;                 // the first slot after the writer's slot batches
    std::uint64_t loaded_ = 0;                   // of the stretches in them
    Own own_ = Own::Idle;                        // the writer's own slot batch
    bool writerDone_ = false;
    // The slot batch ahead: slots aheadFrom_ .. aheadTo_ - 1 once claimed; -1 while none
    // is, -2 once it failed.
    std::int64_t aheadFrom_ = -1, aheadTo_ = 0;
    std::uint64_t aheadBytes_ = 0;
    bool aheadReady_ = false;
    // The open sweeps, of either thread's slot batch.
    Sweep *open_[2] = {nullptr, nullptr};
    bool crewStarted_ = false, crewDone_ = false;
    std::unique_ptr<HelperThread[]> crew_;
};
