#pragma once

#include <functional>

namespace civora::linux_host {

// Runs `work` on a worker thread, then `done` on the main loop, so that slow commands never hold
// up the window.
void run_in_background(std::function<void()> work, std::function<void()> done = {});

// Waits, at most `timeout_ms`, until no work started by run_in_background is still running, so
// that the services it uses are not torn down under it at exit.
void wait_for_background_work(int timeout_ms);

}  // namespace civora::linux_host
