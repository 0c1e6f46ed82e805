#pragma once

#include <functional>
#include <memory>

// A thread of its own for work that may wait on a sound server, started when first woken.
//
// The functions may hold what they work on: when the thread is left behind (see the destructor)
// it keeps them, and so that, until it ends.
class WorkerThread
{
public:
    // job runs on the thread once for each wake(); wakes that come while it waits or runs make
    // one more run. last runs on the thread when it ends, if it ever started.
    WorkerThread(std::function<void()> job, std::function<void()> last);
    // Waits half a second at most: a thread stuck on a server that stopped answering is left to
    // finish by itself rather than hold up the program's exit.
    ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Returns at once.
    void wake();

private:
    struct State;
    std::shared_ptr<State> state_;
};
