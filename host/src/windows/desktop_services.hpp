#pragma once

#include <string>

#include "core/commands.hpp"

namespace civora::windows_host {

// Addresses opened by the handler that Windows has for their scheme (the default browser, mail or
// telephone application). Notifications are refused: toasts under the program's AppUserModelID
// are still to come.
class WindowsDesktopServices final : public DesktopServices {
  public:
    bool show_notification(const std::string& title, const std::string& body,
                           const std::string& tag, Urgency urgency) override;
    bool notifications_available() override;
    bool open_url(const std::string& url) override;
    // Without toasts, nothing is ever opened.
    void set_open_handler(OpenHandler) override {}
};

}  // namespace civora::windows_host
