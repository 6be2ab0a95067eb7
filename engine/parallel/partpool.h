#pragma once

#include <cstddef>

// The threads that run the parts of every runParts, one fewer than there are cores,
// started at the first use and kept: starting and joining threads for each call cost
// about a millisecond here, and a sort makes dozens of such calls. Parts are handed out
// one at a time, to the calling thread as well, which so never waits for a part that no
// thread runs: a part may run parts of its own, and several threads may run parts at once.
// While one lives, the thread that made it runs every part and helper job itself, in
// order: the same stages without a thread beside it, as a fuzzer sorts thousands of
// small inputs a second and a thread's start costs more than such a sort.
class OnThisThreadOnly {
public:
    OnThisThreadOnly() : was_(active_) { active_ = true; }
    ~OnThisThreadOnly() { active_ = was_; }
    OnThisThreadOnly(const OnThisThreadOnly &) = delete;
    OnThisThreadOnly &operator=(const OnThisThreadOnly &) = delete;
    static bool active() { return active_; }

private:
    static inline thread_local bool active_ = false;
    bool was_;
};

class PartPool {
public:
    // The one pool of the process; it is never destroyed, as its threads wait on it
    // until the process ends.
    static PartPool &shared();

    // call(context, part) for every part below parts, on the calling thread and the
    // pool's. The first failure is rethrown once every part is done.
    void run(std::size_t parts, void (*call)(const void *, std::size_t), const void *context);

private:
    class State;
    PartPool();
    State *state_;
};
