#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace civora::windows_host {

// The window's thread, as work done elsewhere sees it.
class WindowThread {
  public:
    virtual ~WindowThread() = default;
    // Runs `task` on the window's thread, after what it is doing now.
    virtual void post(std::function<void()> task) = 0;
};

// Work kept off the window's thread (the page's commands, the desktop's handlers), so that a
// slow one never stops the window; each job's `done` comes back on the window's thread.
class BackgroundWork {
  public:
    explicit BackgroundWork(WindowThread& window) : window_(window) {}
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void run(std::function<void()> work, std::function<void()> done = {});
    // Waits until no job runs, at most `limit`: the services must outlive the jobs using them.
    void wait(std::chrono::milliseconds limit);

  private:
    WindowThread& window_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace civora::windows_host
