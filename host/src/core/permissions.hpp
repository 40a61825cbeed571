#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"

namespace civora::command {
inline constexpr std::string_view kIsPermissionGranted =
    "plugin:notification|is_permission_granted";
inline constexpr std::string_view kRequestPermission = "plugin:notification|request_permission";
inline constexpr std::string_view kNotify = "plugin:notification|notify";
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
}  // namespace civora::command

namespace civora {

// Who sent a command: the window it came from, the address shown in that window's web view, and
// whether the message carried the secret that only the script injected into the top frame holds.
struct Caller {
    std::string_view window_label;
    std::string_view page_url;
    bool authenticated;
};

// Where the host is about to hand an event to a page: the window, and the address its web view
// shows at that moment.
struct Recipient {
    std::string_view window_label;
    std::string_view page_url;
};

enum class Verdict {
    allowed,
    unknown_command,
    unauthenticated,
    wrong_window,
    foreign_page,
    unknown_event
};

std::string_view describe(Verdict verdict);

class PermissionSet {
  public:
    PermissionSet(std::string window_label, std::string origin, std::vector<std::string> commands,
                  std::vector<std::string> events = {});

    // The four page commands, and the one event the host sends back (an opened notification),
    // for the app's own page in its window.
    static PermissionSet for_app(const AppConfig& config);

    Verdict check(const Caller& caller, std::string_view command) const;
    // The way back: whether `event` may be handed to the page the recipient shows.
    Verdict check_delivery(const Recipient& recipient, std::string_view event) const;

  private:
    Verdict check_page(std::string_view window_label, std::string_view page_url) const;

    std::string window_label_;
    std::string origin_;
    std::vector<std::string> commands_;
    std::vector<std::string> events_;
};

}  // namespace civora
