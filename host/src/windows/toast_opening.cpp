/*
 * Links toast clicks to the window. The constructor registers a handler with the desktop services
 * that posts each click to the window's thread. There open brings the window forward and, for a
 * tag, runs the notification-opened script that event_script builds for the current page.
 */
#include "windows/toast_opening.hpp"

#include <iostream>

#include "core/page_events.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

ToastOpening::ToastOpening(DesktopServices& services, const PermissionSet& permissions,
                           std::string window_label, WindowThread& thread, Window window,
                           bool log_requests)
    : services_(services),
      permissions_(permissions),
      window_label_(std::move(window_label)),
      window_(std::move(window)),
      log_requests_(log_requests) {
    // Windows reports the click on a thread of its own.
    services_.set_open_handler(
        [this, &thread](const std::string& tag) { thread.post([this, tag] { open(tag); }); });
}

// Clearing the handler stops later clicks from posting work that points at this object.
ToastOpening::~ToastOpening() { services_.set_open_handler({}); }

void ToastOpening::open(const std::string& tag) const {
    window_.bring_forward();
    if (tag.empty()) return;
    const std::string url = window_.page_url();
    const auto script = event_script(permissions_, Recipient{window_label_, url},
                                     page_event::kNotificationOpened, tag);
    if (!script) {
        if (log_requests_) std::cerr << "civora: opened notification not handed to " << url << '\n';
        return;
    }
    window_.run_script(widen(*script));
}

}  // namespace civora::windows_host
