#include "linux/desktop_services.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <iostream>

#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

LinuxDesktopServices::LinuxDesktopServices(std::string_view identifier) : identifier_(identifier) {
    // Failing here only means that each notification will fail later, which the page tolerates.
    if (!notify_init(identifier_.c_str())) {
        std::cerr << "civora: the notification service could not be registered\n";
    }
}

LinuxDesktopServices::~LinuxDesktopServices() { notify_uninit(); }

bool LinuxDesktopServices::show_notification(const std::string& title, const std::string& body) {
    std::lock_guard lock(notify_mutex_);
    auto notification = take_ref(
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr));
    // Lets the notification server tie the notification to the installed application.
    notify_notification_set_hint_string(notification.get(), "desktop-entry", identifier_.c_str());
    GError* raw_error = nullptr;
    bool shown = notify_notification_show(notification.get(), &raw_error);
    GErrorPtr error(raw_error);
    if (!shown) {
        std::cerr << "civora: notification not shown: " << (error ? error->message : "?") << '\n';
    }
    return shown;
}

bool LinuxDesktopServices::open_url(const std::string& url) {
    GError* raw_error = nullptr;
    bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!opened) {
        std::cerr << "civora: cannot open " << url << ": " << (error ? error->message : "?")
                  << '\n';
    }
    return opened;
}

}  // namespace civora::linux_host
