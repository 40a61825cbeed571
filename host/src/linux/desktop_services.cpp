#include "linux/desktop_services.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <iostream>

#include "core/notification_text.hpp"
#include "linux/glib_ptr.hpp"
#include "linux/notification_icon.hpp"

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

NotifyUrgency notify_urgency(Urgency urgency) {
    switch (urgency) {
        case Urgency::low:
            return NOTIFY_URGENCY_LOW;
        case Urgency::critical:
            return NOTIFY_URGENCY_CRITICAL;
        case Urgency::normal:
            break;
    }
    return NOTIFY_URGENCY_NORMAL;
}

constexpr const char* kNotificationService = "org.freedesktop.Notifications";
// The question goes to the bus itself, which answers at once unless the session is in trouble.
constexpr int kBusQueryTimeoutMs = 5000;

using GVariantPtr = GOwned<GVariant, g_variant_unref>;

GVariantPtr ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                    const GVariantType* reply_type) {
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, kBusQueryTimeoutMs, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        std::cerr << "civora: the session bus did not answer " << method << ": "
                  << (error ? error->message : "?") << '\n';
    }
    return reply;
}

// Someone shows notifications now, or the bus starts a server at the first one (as it does for
// desktops whose notification server runs on demand).
bool notification_service_on(GDBusConnection* bus) {
    auto owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kNotificationService),
                         G_VARIANT_TYPE("(b)"));
    gboolean has_owner = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) return true;
    auto activatable = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!activatable) return false;
    GVariantPtr names(g_variant_get_child_value(activatable.get(), 0));
    gsize count = 0;
    GOwned<const gchar*, g_free> list(g_variant_get_strv(names.get(), &count));
    for (gsize i = 0; i < count; ++i) {
        if (g_strcmp0(list.get()[i], kNotificationService) == 0) return true;
    }
    return false;
}

}  // namespace

LinuxDesktopServices::LinuxDesktopServices(const AppConfig& config, const FileTable& icons)
    : identifier_(config.identifier), icon_(notification_icon(config.identifier, icons)) {
    // The name is what notification servers show as the sender.
    // Failing here only means that each notification will fail later, which the page tolerates.
    if (!notify_init(std::string(config.product_name).c_str())) {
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
                                             const std::string& tag, Urgency urgency) {
    std::lock_guard lock(notify_mutex_);
    const std::string shown_body = server_reads_markup() ? escape_markup(body) : body;
    auto notification = take_ref(notify_notification_new(
        title.c_str(), shown_body.empty() ? nullptr : shown_body.c_str(), icon_.c_str()));
    notify_notification_set_urgency(notification.get(), notify_urgency(urgency));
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

bool LinuxDesktopServices::notifications_available() {
    return bus_ && !g_dbus_connection_is_closed(bus_.get()) && notification_service_on(bus_.get());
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
