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

enum class Verdict { allowed, unknown_command, unauthenticated, wrong_window, foreign_page };

std::string_view describe(Verdict verdict);

class PermissionSet {
  public:
    PermissionSet(std::string window_label, std::string origin, std::vector<std::string> commands);

    // The four page commands, for the app's own page in its window.
    static PermissionSet for_app(const AppConfig& config);

    Verdict check(const Caller& caller, std::string_view command) const;

  private:
    std::string window_label_;
    std::string origin_;
    std::vector<std::string> commands_;
};

}  // namespace civora
