#pragma once

#include <gtk/gtk.h>

#include "core/config.hpp"

namespace civora::linux_host {

// Opens the window at the size it had when it was last closed (never below its minimum, never
// beyond the screen) and writes that size back when it closes, in the user's state folder.
void remember_window_size(GtkWindow* window, const AppConfig& config);

}  // namespace civora::linux_host
