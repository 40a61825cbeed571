#pragma once

#include <functional>
#include <string>

#include "core/commands.hpp"
#include "windows/background_work.hpp"

namespace civora::windows_host {

// What the window does with a click on one of the program's toasts: it comes forward and, for a
// tagged toast, hands the tag to the page, provided the window still shows the app's own page
// (the page then opens that authority's home). Lasts as long as the window.
class ToastOpening {
  public:
    // The window's side, each called on the window's thread.
    struct Window {
        std::function<void()> bring_forward;
        std::function<std::string()> page_url;
        std::function<void(const std::wstring& script)> run_script;
    };

    ToastOpening(DesktopServices& services, const PermissionSet& permissions,
                 std::string window_label, WindowThread& thread, Window window, bool log_requests);
    ~ToastOpening();
    ToastOpening(const ToastOpening&) = delete;
    ToastOpening& operator=(const ToastOpening&) = delete;

  private:
    void open(const std::string& tag) const;

    DesktopServices& services_;
    const PermissionSet& permissions_;
    std::string window_label_;
    Window window_;
    bool log_requests_;
};

}  // namespace civora::windows_host
