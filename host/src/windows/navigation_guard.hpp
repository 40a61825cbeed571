#pragma once

#include <string>

#include "core/commands.hpp"
#include "core/navigation_policy.hpp"
#include "windows/background_work.hpp"
#include "windows/webview2.hpp"

namespace civora::windows_host {

// Follows the navigation policy for what the web view is about to do: WebView2 tells the top
// frame's navigations from the inner frames', so a top frame leaving the app's origin is stopped
// before it sends any request. Addresses that open outside go to the desktop's handler, off the
// window's thread. Every call comes on the window's thread.
class NavigationGuard {
  public:
    NavigationGuard(std::string app_origin, DesktopServices& services, BackgroundWork& work,
                    bool log_requests)
        : policy_(std::move(app_origin)),
          services_(services),
          work_(work),
          log_requests_(log_requests) {}

    HRESULT top_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT inner_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT download(ICoreWebView2DownloadStartingEventArgs* args);

  private:
    // Stops or lets go; true when the web view goes on.
    bool follow(const NavigationDecision& decision, const std::string& url,
                std::function<void()> done = {});

    NavigationPolicy policy_;
    DesktopServices& services_;
    BackgroundWork& work_;
    bool log_requests_;
};

}  // namespace civora::windows_host
