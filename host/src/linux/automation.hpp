#pragma once

#include <webkit2/webkit2.h>

#include "core/config.hpp"

namespace civora::linux_host {

// Lets WebKitGTK's WebDriver server drive the window's own web view, so that tests meet the real
// page with its injected script, scheme and commands. `view` must have been created controlled
// by automation, and must outlive the context.
void accept_automation(WebKitWebContext* context, WebKitWebView* view, const AppConfig& config);

// What a build that cannot be driven does instead: it says so on its error output when it was
// started for WebDriver, and allows nothing.
void refuse_automation(const AppConfig& config);

}  // namespace civora::linux_host
