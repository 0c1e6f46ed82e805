#include "WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "SoundLog.h"

namespace {

constexpr auto kShutdownWait = std::chrono::milliseconds(500);

} // namespace

struct WorkerThread::State
{
    std::function<void()> job;
    std::function<void()> last;

    std::mutex mutex;
    std::condition_variable woken;
    std::condition_variable finished;
    std::thread thread;
    bool wanted = false;
    bool quitting = false;
    bool done = false;

    static void run(const std::shared_ptr<State>& self);
};

void WorkerThread::State::run(const std::shared_ptr<State>& self)
{
    std::unique_lock lock(self->mutex);
    for (;;) {
        self->woken.wait(lock, [&] { return self->quitting || self->wanted; });
        if (self->quitting)
            break;
        self->wanted = false;
        lock.unlock();
        self->job();
        lock.lock();
    }
    lock.unlock();
    self->last();
    lock.lock();
    self->done = true;
    self->finished.notify_all();
}

WorkerThread::WorkerThread(std::function<void()> job, std::function<void()> last)
    : state_(std::make_shared<State>())
{
    state_->job = std::move(job);
    state_->last = std::move(last);
}

WorkerThread::~WorkerThread()
{
    std::unique_lock lock(state_->mutex);
    state_->quitting = true;
    if (!state_->thread.joinable())
        return;
    state_->woken.notify_one();
    if (state_->finished.wait_for(lock, kShutdownWait, [this] { return state_->done; })) {
        lock.unlock();
        state_->thread.join();
    } else {
        qCDebug(lcSound) << "leaving a sound thread to finish by itself";
        state_->thread.detach();
    }
}

void WorkerThread::wake()
{
    std::lock_guard lock(state_->mutex);
    if (state_->quitting)
        return;
    state_->wanted = true;
    if (!state_->thread.joinable())
        state_->thread = std::thread(&State::run, state_);
    state_->woken.notify_one();
}
