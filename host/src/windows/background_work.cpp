/*
 * Runs each job on its own detached thread and counts the running jobs, which wait watches.
 */
#include "windows/background_work.hpp"

#include <thread>
#include <utility>

namespace civora::windows_host {

void BackgroundWork::run(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // done is posted before the count drops, so wait cannot return while a finished job has
        // yet to hand over its result.
        if (done) window_.post(std::move(done));
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

void BackgroundWork::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace civora::windows_host
