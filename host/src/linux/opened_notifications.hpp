#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/commands.hpp"

namespace civora::linux_host {

// Opening one of the program's notifications brings the window forward and, for a tagged
// notification, hands the tag to the page, provided the window still shows the app's own page.
// Lasts as long as the window.
void route_opened_notifications(DesktopServices& services, const PermissionSet& permissions,
                                GtkWindow* window, WebKitWebView* view, std::string window_label,
                                bool log_requests);

}  // namespace civora::linux_host
