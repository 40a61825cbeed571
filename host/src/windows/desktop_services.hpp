#pragma once

#include <mutex>
#include <string>

#include "core/commands.hpp"
#include "core/config.hpp"

namespace civora::windows_host {

// Addresses opened by the handler that Windows has for their scheme (the default browser, mail or
// telephone application). Notifications would be toasts under the program's AppUserModelID; the
// permission query answers whether Windows offers them to this program.
class WindowsDesktopServices final : public DesktopServices {
  public:
    explicit WindowsDesktopServices(const AppConfig& config);

    bool show_notification(const std::string& title, const std::string& body,
                           const std::string& tag, Urgency urgency) override;
    bool notifications_available() override;
    bool open_url(const std::string& url) override;
    void set_open_handler(OpenHandler handler) override;

  private:
    std::wstring identifier_;
    std::mutex mutex_;
    OpenHandler open_handler_;
};

}  // namespace civora::windows_host
