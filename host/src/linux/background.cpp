#include "linux/background.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

namespace {

std::mutex running_mutex;
std::condition_variable running_changed;
int running = 0;

struct Job {
    std::function<void()> work;
    std::function<void()> done;
};

void run_job(GTask* task, gpointer, gpointer data, GCancellable*) {
    static_cast<Job*>(data)->work();
    {
        std::lock_guard lock(running_mutex);
        --running;
    }
    running_changed.notify_all();
    g_task_return_boolean(task, TRUE);
}

void finish_job(GObject*, GAsyncResult* result, gpointer) {
    // The task itself may be freed by the worker thread, which can drop its reference last; what
    // the job holds (web view objects among them) is taken out here so that it is released on
    // the main loop.
    auto* held = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    Job job{std::exchange(held->work, nullptr), std::exchange(held->done, nullptr)};
    if (job.done) job.done();
}

}  // namespace

void run_in_background(std::function<void()> work, std::function<void()> done) {
    // The task's callback is dispatched on the main context of the calling thread.
    {
        std::lock_guard lock(running_mutex);
        ++running;
    }
    auto task = take_ref(g_task_new(nullptr, nullptr, finish_job, nullptr));
    g_task_set_task_data(task.get(), new Job{std::move(work), std::move(done)},
                         [](gpointer data) { delete static_cast<Job*>(data); });
    g_task_run_in_thread(task.get(), run_job);
}

void wait_for_background_work(int timeout_ms) {
    std::unique_lock lock(running_mutex);
    running_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [] { return running == 0; });
}

}  // namespace civora::linux_host
