#pragma once

#include <gtk/gtk.h>

#include "core/config.hpp"
#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

// The program as a GTK application named by the configured identifier and registered on the
// session bus, so that one copy runs per session: when another copy already runs, the result
// is remote, and running it hands the start over to that copy (which brings its window forward)
// and returns 0, or, started with --background, only returns 0. Without a usable session bus
// every copy runs on its own.
GObjectPtr<GtkApplication> registered_application(const AppConfig& config);

}  // namespace civora::linux_host
