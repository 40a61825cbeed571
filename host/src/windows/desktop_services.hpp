#pragma once

#include <mutex>
#include <string>

#include "core/commands.hpp"
#include "windows/toasts.hpp"

namespace civora::windows_host {

// Toasts under the program's AppUserModelID, and addresses opened by the handler that Windows has
// for their scheme (the default browser, mail or telephone application).
class WindowsDesktopServices final : public DesktopServices {
  public:
    explicit WindowsDesktopServices(const std::string& app_id);

    bool show_notification(const std::string& title, const std::string& body,
                           const std::string& tag, Urgency urgency) override;
    bool notifications_available() override;
    bool open_url(const std::string& url) override;
    // The handler runs on the thread that Windows reports the click on.
    void set_open_handler(OpenHandler handler) override;

    // A click on one of the toasts, with the argument it carries (the notification's tag).
    void toast_clicked(const std::string& argument);

  private:
    std::mutex handler_mutex_;
    OpenHandler handler_;
    // Last in, so first gone: no click reaches the handler once it is.
    Toasts toasts_;
};

}  // namespace civora::windows_host
