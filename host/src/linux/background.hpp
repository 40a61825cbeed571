#pragma once

#include <functional>

namespace civora::linux_host {

// Runs `work` on a worker thread, then `done` on the main loop, so that slow commands never hold
// up the window.
void run_in_background(std::function<void()> work, std::function<void()> done = {});

}  // namespace civora::linux_host
