// The mixer's own thread: the tasks the machine's thread posts (mix the
// frames now due, start or stop the song) run there in the order posted,
// while the machine runs on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sound {

class RenderThread {
public:
    using Task = std::function<void()>;
    // Work done while no task waits, a piece at a time; false when there is
    // none left.
    using IdleWork = std::function<bool()>;

    ~RenderThread() { Stop(); }
    void Start(IdleWork idle = {});
    // Runs the tasks still queued, then ends the thread.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    void Post(Task task);
    // Returns once every task posted so far has run (idle work may go on).
    void Wait();

private:
    void Run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Task> tasks_;
    IdleWork idle_;
    bool busy_ = false, waiting_ = false, quit_ = false;
};

}  // namespace sound
