#pragma once

#include <libnotify/notify.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

// What clicking one of the program's notifications does: each is shown with a default action
// (the one the desktop runs on a click) carrying the notification's tag, and the handler gets
// that tag on the main loop.
class NotificationOpening {
  public:
    // Main thread only.
    void set_handler(DesktopServices::OpenHandler handler) { handler_ = std::move(handler); }
    // Before showing; any thread.
    void add_default_action(NotifyNotification* notification, std::string tag);
    // After showing; any thread. libnotify reports a notification's action only while the
    // notification object lives, so it is kept until the desktop closes it.
    void keep(NotifyNotification* notification);
    // Before the notification service goes away.
    void release_all();

  private:
    static void on_action(NotifyNotification*, char* action, gpointer opened);
    static void on_closed(NotifyNotification* notification, gpointer self);

    DesktopServices::OpenHandler handler_;
    std::mutex kept_mutex_;
    std::vector<GObjectPtr<NotifyNotification>> kept_;
};

}  // namespace civora::linux_host
