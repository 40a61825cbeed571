#include "linux/background.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace civora::linux_host {
namespace {

// Notes the thread that releases it: web view objects held by a command must be released on the
// main loop, which here is the test's own thread.
struct Held {
    explicit Held(std::atomic<int>& counter) : off_main(counter) {}
    ~Held() {
        if (std::this_thread::get_id() != owner) ++off_main;
    }
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<int>& off_main;
};

TEST(Background, ReleasesWhatAJobHoldsOnTheMainLoop) {
    // The worker thread and the main loop race to drop the last reference of each job: many jobs
    // give the worker many chances to win.
    constexpr int kJobs = 2000;
    std::atomic<int> off_main{0};
    int answered = 0;
    for (int i = 0; i < kJobs; ++i) {
        auto held = std::make_shared<Held>(off_main);
        run_in_background([held] {}, [held, &answered] { ++answered; });
        held.reset();
        while (answered <= i) g_main_context_iteration(nullptr, TRUE);
    }
    wait_for_background_work(5000);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(answered, kJobs);
    EXPECT_EQ(off_main.load(), 0);
}

}  // namespace
}  // namespace civora::linux_host
