#include "core/page_events.hpp"

#include <nlohmann/json.hpp>

namespace civora {

std::optional<std::string> event_script(const PermissionSet& permissions,
                                        const Recipient& recipient, std::string_view event,
                                        std::string_view detail) {
    if (permissions.check_delivery(recipient, event) != Verdict::allowed) return std::nullopt;
    // JSON string literals are JavaScript ones; ASCII-only output also escapes the line
    // separators that older parsers took for line ends.
    const auto literal = [](std::string_view text) {
        return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    return "window.dispatchEvent(new CustomEvent(" + literal(event) +
           ", {detail: " + literal(detail) + "}));";
}

}  // namespace civora
