#pragma once

#include <string>
#include <string_view>

namespace civora {

// Name of the web view's message channel that carries the page's commands.
inline constexpr std::string_view kCommandChannel = "civora";

// A fresh random secret for this run, as hexadecimal text.
std::string make_secret();

// The script put into the top frame before any page script: the host flag, the command bridge,
// the Notification replacement and the link rule, bound to this run's secret.
std::string bridge_script(std::string_view secret);

// The script put into every frame that shows one of the app's pages, before any page script: a
// copy of the app framed by another site stops loading.
std::string_view frame_guard_script();

}  // namespace civora
