#include "linux/desktop_services.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <iostream>

#include "core/notification_text.hpp"
#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

namespace {

// A server that reads the body as markup would otherwise show the links and images (file: ones
// among them) that an authority's text holds.
bool server_reads_markup() {
    GList* capabilities = notify_get_server_caps();
    bool markup = false;
    for (GList* item = capabilities; item != nullptr; item = item->next) {
        markup = markup || g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0;
    }
    g_list_free_full(capabilities, g_free);
    return markup;
}

}  // namespace

LinuxDesktopServices::LinuxDesktopServices(std::string_view identifier) : identifier_(identifier) {
    // Failing here only means that each notification will fail later, which the page tolerates.
    if (!notify_init(identifier_.c_str())) {
        std::cerr << "civora: the notification service could not be registered\n";
    }
    // GDBus ends the program by default when the bus closes the shared connection: when the
    // session bus goes away, or after a message it finds too large. Notifications fail from then
    // on; the window stays.
    bus_ = take_ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus_) g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
}

LinuxDesktopServices::~LinuxDesktopServices() {
    opening_.release_all();
    notify_uninit();
}

bool LinuxDesktopServices::show_notification(const std::string& title, const std::string& body,
                                             const std::string& tag) {
    std::lock_guard lock(notify_mutex_);
    const std::string shown_body = server_reads_markup() ? escape_markup(body) : body;
    // The icon is the application's, by its name in the icon theme.
    auto notification = take_ref(notify_notification_new(
        title.c_str(), shown_body.empty() ? nullptr : shown_body.c_str(), identifier_.c_str()));
    // Lets the notification server tie the notification to the installed application.
    notify_notification_set_hint_string(notification.get(), "desktop-entry", identifier_.c_str());
    opening_.add_default_action(notification.get(), tag);
    GError* raw_error = nullptr;
    bool shown = notify_notification_show(notification.get(), &raw_error);
    GErrorPtr error(raw_error);
    if (!shown) {
        std::cerr << "civora: notification not shown: " << (error ? error->message : "?") << '\n';
    } else {
        opening_.keep(notification.get());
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
