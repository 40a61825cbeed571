#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/commands.hpp"
#include "core/download_gate.hpp"

namespace civora::linux_host {

// Keeps the web view on the app's origin: a framed site may try to take over the top frame, which
// would hand it the window. Such addresses, new windows asked for by a click, and downloads the
// user asked for go to the user's browser instead; e-mail and telephone addresses that a click
// leads to, in any frame, go to the desktop's mail or telephone application.
class NavigationGuard {
  public:
    NavigationGuard(std::string app_origin, DesktopServices& services, bool log_requests)
        : app_origin_(std::move(app_origin)), services_(services), log_requests_(log_requests) {}

    // `this` must outlive the view and its web context.
    void attach(WebKitWebView* view);

  private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                   gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    bool leaves_app(const char* uri) const;
    bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void refuse_top_level(const char* uri);
    void open_outside(const char* uri, std::function<void()> done = {});

    std::string app_origin_;
    DesktopServices& services_;
    bool log_requests_;
    // Shared with the hand-overs still running when the guard goes.
    std::shared_ptr<DownloadGate> downloads_ = std::make_shared<DownloadGate>();
};

}  // namespace civora::linux_host
