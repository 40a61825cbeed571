#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace civora::windows_host {

// The scripts put into the app's own documents before any of theirs: the bridge bound to this
// run's secret and to the web view's message channel, and the frame guard. WebView2 runs injected
// scripts in every document of every frame, whatever its origin, where WebKitGTK takes a list of
// pages: each is kept here to documents of the app's origin, so that no other site is handed the
// secret, and the authorities' sites framed by the app are left alone.
std::vector<std::wstring> app_scripts(std::string_view secret, std::string_view app_origin);

}  // namespace civora::windows_host
