/*
 * Installs an open handler on the desktop services that presents the window and, for a non-empty
 * tag, runs the event script in the view. The route is heap-allocated, cleared from the services
 * when the window is destroyed, and freed when that destroy handler is disconnected.
 */
#include "linux/opened_notifications.hpp"

#include <iostream>

#include "core/page_events.hpp"

namespace civora::linux_host {

namespace {

// Holds references to the services and permissions, which therefore must outlive the window.
struct Route {
    DesktopServices& services;
    const PermissionSet& permissions;
    GtkWindow* window;
    WebKitWebView* view;
    std::string window_label;
    bool log_requests;

    void open(const std::string& tag) const {
        gtk_window_present(window);
        if (tag.empty()) return;
        const char* uri = webkit_web_view_get_uri(view);
        // The view's current address is the recipient, so the permissions decide by what the
        // window shows now.
        const Recipient recipient{window_label, uri ? uri : ""};
        auto script = event_script(permissions, recipient, page_event::kNotificationOpened, tag);
        // No script means the recipient is not allowed this event; the window was already
        // presented.
        if (!script) {
            if (log_requests)
                std::cerr << "civora: opened notification not handed to " << uri << '\n';
            return;
        }
        // The result is not awaited; any error inside the page is ignored.
        webkit_web_view_evaluate_javascript(view, script->c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
};

void on_destroy(GtkWidget*, gpointer route) {
    // Clearing the handler keeps a later click from reaching a route that is about to be freed.
    static_cast<Route*>(route)->services.set_open_handler({});
}

void free_route(gpointer route, GClosure*) { delete static_cast<Route*>(route); }

}  // namespace

void route_opened_notifications(DesktopServices& services, const PermissionSet& permissions,
                                GtkWindow* window, WebKitWebView* view, std::string window_label,
                                bool log_requests) {
    auto* route =
        new Route{services, permissions, window, view, std::move(window_label), log_requests};
    services.set_open_handler([route](const std::string& tag) { route->open(tag); });
    // `free_route` runs when this handler is disconnected, which happens with the window's
    // finalization, after `on_destroy`.
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), route, free_route,
                          GConnectFlags{});
}

}  // namespace civora::linux_host
