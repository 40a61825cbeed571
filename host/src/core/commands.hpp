#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/permissions.hpp"

namespace civora {

// How insistently the desktop shows a notification: a critical one stays until the user acts, a
// low one may go straight to the list of past notifications.
enum class Urgency { low, normal, critical };

// What the commands do outside the page; one implementation per platform.
// Called off the UI thread, possibly from several threads at once.
class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    // `tag` (may be empty) is what the open handler receives when the user opens the notification.
    virtual bool show_notification(const std::string& title, const std::string& body,
                                   const std::string& tag, Urgency urgency) = 0;
    // Whether the desktop has a notification service to show them, running or ready to start.
    virtual bool notifications_available() = 0;
    // When notifications are not available: whether that is because no notification service runs
    // at all, rather than one that refuses this program. The page then says what is missing
    // instead of sending the user to settings that would change nothing.
    virtual bool notification_service_missing() { return false; }
    // Hands a web, e-mail or telephone address to the desktop's handler for its scheme.
    virtual bool open_url(const std::string& url) = 0;

    // Called on the UI thread; an empty handler ignores openings.
    using OpenHandler = std::function<void(const std::string& tag)>;
    virtual void set_open_handler(OpenHandler handler) = 0;
};

// ok: `text` is the JSON of the result; otherwise `text` says why (for logs only: the page never
// depends on it).
struct CommandResult {
    bool ok;
    std::string text;
    // The page itself was told that it may notify, or showed a notification: the user accepted
    // alerts. The question that the host's page script asks at every load does not count.
    bool page_notifies = false;
};

// One message from the page: the JSON text {"secret", "command", "args"} that the injected
// script posts, and where it came from.
struct PageMessage {
    std::string_view window_label;
    std::string_view page_url;
    std::string_view body;
};

class CommandDispatcher {
  public:
    CommandDispatcher(PermissionSet permissions, DesktopServices& services, std::string secret);

    // Never throws: a command that fails in any way is refused.
    CommandResult handle(const PageMessage& message) const;
    const PermissionSet& permissions() const { return permissions_; }

  private:
    CommandResult dispatch(const PageMessage& message) const;

    PermissionSet permissions_;
    DesktopServices& services_;
    std::string secret_;
};

}  // namespace civora
