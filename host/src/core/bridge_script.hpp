#pragma once

#include <string>
#include <string_view>

namespace civora {

// A fresh random secret for this run, as hexadecimal text.
std::string make_secret();

// The script put into the top frame before any page script: the host flag, the command bridge,
// the Notification replacement and the link rule, bound to this run's secret. `post_message` is
// the backend's part: a JavaScript expression, evaluated as the script starts, giving a function
// that posts one message text to the host and returns a promise of the reply's text (or giving
// no function where the web view offers no way to the host).
std::string bridge_script(std::string_view secret, std::string_view post_message);

// The script put into every frame that shows one of the app's pages, before any page script: a
// copy of the app framed by another site stops loading.
std::string_view frame_guard_script();

}  // namespace civora
