/*
 * Wraps the bridge and the frame guard each in a test of the document's origin, and hands them
 * over as wide strings.
 */
#include "windows/app_scripts.hpp"

#include <nlohmann/json.hpp>

#include "core/bridge_script.hpp"
#include "windows/command_channel.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

namespace {

std::wstring on_app_origin(std::string_view script, std::string_view app_origin) {
    // Dumped as JSON, so the origin becomes a quoted and escaped script literal.
    const std::string origin = nlohmann::json(std::string(app_origin)).dump();
    return widen("if (window.location.origin === " + origin + ") {\n" + std::string(script) +
                 "\n}\n");
}

}  // namespace

std::vector<std::wstring> app_scripts(std::string_view secret, std::string_view app_origin) {
    return {on_app_origin(bridge_script(secret, CommandChannel::post_message_script()), app_origin),
            on_app_origin(frame_guard_script(), app_origin)};
}

}  // namespace civora::windows_host
