#include "core/permissions.hpp"

#include <algorithm>

#include "core/origin.hpp"

namespace civora {

std::string_view describe(Verdict verdict) {
    switch (verdict) {
        case Verdict::allowed:
            return "allowed";
        case Verdict::unknown_command:
            return "unknown command";
        case Verdict::unauthenticated:
            return "message not sent by the host's page script";
        case Verdict::wrong_window:
            return "command not allowed in this window";
        case Verdict::foreign_page:
            return "command not allowed for this page";
    }
    return "refused";
}

PermissionSet::PermissionSet(std::string window_label, std::string origin,
                             std::vector<std::string> commands)
    : window_label_(std::move(window_label)),
      origin_(std::move(origin)),
      commands_(std::move(commands)) {}

PermissionSet PermissionSet::for_app(const AppConfig& config) {
    return PermissionSet(
        std::string(config.window.label), config.app_origin,
        {std::string(command::kIsPermissionGranted), std::string(command::kRequestPermission),
         std::string(command::kNotify), std::string(command::kOpenUrl)});
}

Verdict PermissionSet::check(const Caller& caller, std::string_view command) const {
    // Authentication comes first so that a forged message learns nothing about the set.
    if (!caller.authenticated) return Verdict::unauthenticated;
    if (caller.window_label != window_label_) return Verdict::wrong_window;
    if (origin_of(caller.page_url) != origin_) return Verdict::foreign_page;
    if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) {
        return Verdict::unknown_command;
    }
    return Verdict::allowed;
}

}  // namespace civora
