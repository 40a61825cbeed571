#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <string_view>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/file_table.hpp"
#include "linux/glib_ptr.hpp"
#include "linux/notification_opening.hpp"

namespace civora::linux_host {

// Desktop notifications over the freedesktop notification service (libnotify), and addresses
// opened by the desktop's handler for their scheme through GIO (the default browser, mail or
// telephone application).
class LinuxDesktopServices final : public DesktopServices {
  public:
    // Registers the notification service under the product's name; `icons` are the program's
    // own images, for a notification icon where none is installed.
    LinuxDesktopServices(const AppConfig& config, const FileTable& icons);
    ~LinuxDesktopServices() override;
    LinuxDesktopServices(const LinuxDesktopServices&) = delete;
    LinuxDesktopServices& operator=(const LinuxDesktopServices&) = delete;

    bool show_notification(const std::string& title, const std::string& body,
                           const std::string& tag, Urgency urgency) override;
    bool notifications_available() override;
    // A freedesktop desktop has no setting that refuses one program: without a service to show
    // them, nothing is shown.
    bool notification_service_missing() override { return !notifications_available(); }
    bool open_url(const std::string& url) override;
    void set_open_handler(OpenHandler handler) override {
        opening_.set_handler(std::move(handler));
    }

  private:
    std::string identifier_;
    std::string icon_;
    // The process's shared session-bus connection, which libnotify uses; held so that it stays
    // the one set not to end the program when the bus closes it.
    GObjectPtr<GDBusConnection> bus_;
    // libnotify creates its D-Bus proxy lazily in global state.
    std::mutex notify_mutex_;
    NotificationOpening opening_;
};

}  // namespace civora::linux_host
