#include "partpool.h"

#include "helperthread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// One call of run: lives on the caller's stack until every part is done.
struct Task {
    void (*call)(const void *, std::size_t) = nullptr;
    const void *context = nullptr;
    std::size_t parts = 0;
    std::size_t next = 0; // the next part to hand out
    std::size_t done = 0; // parts finished
    std::exception_ptr failure;
};

} // namespace

class PartPool::State {
public:
    std::mutex lock;
    std::condition_variable work;     // a task has parts to hand out
    std::condition_variable finished; // a task's last part is done
    std::deque<Task *> open;          // tasks with parts not yet handed out
    std::condition_variable started;  // a helper is past its start
    std::size_t helpers = 0, ready = 0;

    // The next part of t, or parts when all are handed out; under lock.
    std::size_t take(Task &t)
    {
        if (t.next >= t.parts) return t.parts;
        const std::size_t part = t.next++;
        if (t.next == t.parts) {
            // A task of one part, or without helpers, was never opened to them.
            const auto at = std::find(open.begin(), open.end(), &t);
            if (at != open.end()) open.erase(at);
        }
        return part;
    }

    void runPart(Task &t, std::size_t part)
    {
        std::exception_ptr failure;
        try {
            t.call(t.context, part);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> held(lock);
        if (failure && !t.failure) t.failure = failure;
        if (++t.done == t.parts) finished.notify_all();
    }

    void serve()
    {
        {
            std::lock_guard<std::mutex> held(lock);
            ++ready;
        }
        started.notify_one();
        for (;;) {
            std::unique_lock<std::mutex> held(lock);
            work.wait(held, [&] { return !open.empty(); });
            Task &t = *open.front();
            const std::size_t part = take(t);
            held.unlock();
            runPart(t, part);
        }
    }
};

PartPool::PartPool() : state_(new State)
{
    const std::size_t wanted = helpersBeside(1);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            std::thread([state = state_] { state->serve(); }).detach();
        } catch (const std::system_error &) {
            break; // fewer threads: the callers take the parts left
        }
        ++state_->helpers;
    }
    // Every helper past its start before the first parts: a process that ends while a
    // thread is still starting leaves that start half done, which leak checkers report.
    std::unique_lock<std::mutex> held(state_->lock);
    state_->started.wait(held, [&] { return state_->ready == state_->helpers; });
}

PartPool &PartPool::shared()
{
    static PartPool *pool = new PartPool;
    return *pool;
}

void PartPool::run(std::size_t parts, void (*call)(const void *, std::size_t), const void *context)
{
    if (parts == 0) return;
    Task t;
    t.call = call;
    t.context = context;
    t.parts = parts;
    State &s = *state_;
    if (parts > 1 && s.helpers > 0) {
        {
            std::lock_guard<std::mutex> held(s.lock);
            s.open.push_back(&t);
        }
        if (parts > 2)
            s.work.notify_all();
        else
            s.work.notify_one();
    }
    for (;;) {
        std::size_t part;
        {
            std::lock_guard<std::mutex> held(s.lock);
            part = s.take(t);
        }
        if (part == parts) break;
        s.runPart(t, part);
    }
    std::unique_lock<std::mutex> held(s.lock);
    s.finished.wait(held, [&] { return t.done == t.parts; });
    if (t.failure) std::rethrow_exception(t.failure);
}
