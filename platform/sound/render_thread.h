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

    ~RenderThread() { Stop(); }
    void Start();
    // Runs the tasks still queued, then ends the thread.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    void Post(Task task);
    // Returns once every task posted so far has run.
    void Wait();

private:
    void Run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Task> tasks_;
    bool busy_ = false, waiting_ = false, quit_ = false;
};

}  // namespace sound
