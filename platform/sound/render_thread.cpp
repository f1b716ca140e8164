/*
 * Posted tasks run one after another on a single worker thread, which fills the time between them
 * with the idle work. The queue and its flags are guarded by mutex_, which is released while a
 * task or the idle work runs, so that posting need not wait for either.
 */
#include "platform/sound/render_thread.h"

#include "platform/sound/thread_name.h"

namespace sound {

void RenderThread::Start(IdleWork idle) {
    if (Running()) return;
    quit_ = false;
    idle_ = std::move(idle);
    thread_ = std::thread([this] { Run(); });
}

void RenderThread::Stop() {
    if (!Running()) return;
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void RenderThread::Post(Task task) {
    if (!Running()) {
        task();  // nothing runs ahead of it
        return;
    }
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // A worker that is awake checks the queue again before it sleeps, so only a sleeping one
        // needs the signal.
        wake = waiting_;
    }
    if (wake) wake_.notify_one();
}

void RenderThread::Wait() {
    std::unique_lock lock(mutex_);
    // A running task has already left the queue; busy_ keeps Wait from returning before it ends.
    done_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

// Runs the tasks in order; on quitting, those still queued first.
void RenderThread::Run() {
    NameThisThread("card-render");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            busy_ = false;
            done_.notify_all();
            if (quit_) return;
            if (idle_) {
                lock.unlock();
                const bool more = idle_();
                lock.lock();
                if (more) continue;
            }
            waiting_ = true;
            wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
            waiting_ = false;
            continue;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace sound
