#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/commands.hpp"
#include "core/navigation_policy.hpp"

namespace civora::linux_host {

// Tells the navigation policy what the web view is about to load, new windows and downloads
// included, and makes the web view follow its decisions.
class NavigationGuard {
  public:
    NavigationGuard(std::string app_origin, DesktopServices& services, bool log_requests)
        : policy_(std::make_shared<NavigationPolicy>(std::move(app_origin))),
          services_(services),
          log_requests_(log_requests) {}

    // `this` must outlive the view and its web context.
    void attach(WebKitWebView* view);

  private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                   gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    NavigationDecision decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // Writes the decision's trace and opens the address outside when the decision says so; `done`
    // then runs once the desktop has it.
    void follow(const NavigationDecision& decision, const char* uri,
                std::function<void()> done = {});

    // Shared with the hand-overs still running when the guard goes.
    std::shared_ptr<NavigationPolicy> policy_;
    DesktopServices& services_;
    bool log_requests_;
};

}  // namespace civora::linux_host
