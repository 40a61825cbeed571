#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/config.hpp"

namespace civora::linux_host {

// Ctrl+Q quits (the application's action "quit"), Ctrl+W closes the window; Ctrl+R reloads the
// page, in development builds only (in a release build the key reaches the page).
void add_shortcuts(GtkWindow* window, WebKitWebView* view, const AppConfig& config);

}  // namespace civora::linux_host
