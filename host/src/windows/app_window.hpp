#pragma once

#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/config.hpp"
#include "windows/background_work.hpp"

namespace civora::windows_host {

// The class of the program's window, by which a second copy finds the first's.
inline constexpr wchar_t kWindowClass[] = L"fr.civora.desktop";

// Shows `window` in front, restored if minimised or hidden.
void bring_forward(HWND window);

// The top-level window "main": sized in logical pixels at the monitor's scale, opened at the
// size it had when last closed (kept in `size_file`), placed by the system, and the thread's
// message loop, which also runs the tasks posted to the window's thread.
class AppWindow final : public WindowThread {
  public:
    AppWindow(const AppConfig& config, std::filesystem::path size_file);
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    HWND handle() const { return window_; }
    void post(std::function<void()> task) override;
    // Called with the client area each time it changes size.
    void on_resize(std::function<void(const RECT&)> listener);
    // Runs until the window is gone; the loop's exit status.
    int run_loop();
    // Ends the loop without keeping the window's size (a failed start).
    void abandon();

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void keep_size() const;
    // Each wake-up runs every task posted so far, in order.
    void run_tasks();

    const WindowConfig window_config_;
    std::filesystem::path size_file_;
    HWND window_ = nullptr;
    std::function<void(const RECT&)> on_resize_;
    // The client size in logical pixels when the window was last neither maximized nor minimized.
    SIZE restored_{};
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace civora::windows_host
