#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/permissions.hpp"

// The one way back from host to page: events dispatched on the page's window, each a
// CustomEvent whose detail is a text.
namespace civora::page_event {
// The user opened one of the page's notifications; the detail is the tag the page showed it with.
inline constexpr std::string_view kNotificationOpened = "civora:notification-opened";
}  // namespace civora::page_event

namespace civora {

// The script that dispatches `event` with `detail` on the page's window, when the permission set
// lets the recipient have it; nullopt otherwise.
std::optional<std::string> event_script(const PermissionSet& permissions,
                                        const Recipient& recipient, std::string_view event,
                                        std::string_view detail);

}  // namespace civora
