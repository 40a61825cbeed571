/*
 * Links WebKit's navigation signals to the navigation policy. Policy decisions, top-frame load
 * failures and downloads are each turned into a policy call. `follow` then logs the decision and,
 * for `open_outside`, hands the address to the desktop off the UI thread. Whatever the policy does
 * not allow to load is ignored or cancelled in the view.
 */
#include "linux/navigation_guard.hpp"

#include <iostream>
#include <string_view>

#include "linux/background.hpp"

namespace civora::linux_host {

namespace {

// WebKit may report no URI; an empty view keeps the policy calls defined.
std::string_view text_of(const char* uri) { return uri != nullptr ? uri : ""; }

const char* request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

}  // namespace

void NavigationGuard::attach(WebKitWebView* view) {
    // `this` is the signal data and no disconnect is made, hence the lifetime rule on `attach`.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(on_download_started), this);
}

void NavigationGuard::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                          gpointer self) {
    auto* guard = static_cast<NavigationGuard*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    // Every download is cancelled inside the view; the most the policy can choose is to hand the
    // address to the desktop.
    webkit_download_cancel(download);
    guard->follow(guard->policy_->download(text_of(uri)), uri,
                  [policy = guard->policy_] { policy->download_handed_over(); });
}

gboolean NavigationGuard::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                         gpointer self) {
    auto* guard = static_cast<NavigationGuard*>(self);
    // True when the load was stopped by this guard's own ignore or by a cancel, so the policy can
    // tell a refusal from a real network failure.
    const bool stopped_here =
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    const NavigationDecision decision =
        guard->policy_->top_frame_failed(text_of(uri), stopped_here);
    guard->follow(decision, uri);
    // Returning TRUE marks the failure as handled, which keeps WebKit's own error page from
    // showing; FALSE leaves WebKit's default handling.
    return decision.outcome == Outcome::load ? FALSE : TRUE;
}

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
    // FALSE leaves the decision to WebKit's default, which goes ahead with the load; anything else
    // is ignored explicitly.
    if (static_cast<NavigationGuard*>(self)->decide(decision, type).outcome == Outcome::load) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

NavigationDecision NavigationGuard::decide(WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type) {
    const char* uri = nullptr;
    // Decision types not handled below, such as responses in subframes, load and are neither
    // traced nor opened outside.
    NavigationDecision decided{Outcome::load, {}};
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = request_uri(action);
        const bool gesture = webkit_navigation_action_is_user_gesture(action);
        decided = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                      ? policy_->new_window(text_of(uri), gesture)
                      : policy_->navigation(text_of(uri), gesture);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only the top frame's document can take the window away.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return decided;
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        decided = policy_->top_frame_response(text_of(uri));
    }
    // Runs for both navigations and top-frame responses, so tracing and opening outside happen in
    // one place.
    follow(decided, uri);
    return decided;
}

void NavigationGuard::follow(const NavigationDecision& decision, const char* uri,
                             std::function<void()> done) {
    if (log_requests_ && !decision.trace.empty()) {
        std::cerr << "civora: " << decision.trace << ": " << text_of(uri) << '\n';
    }
    // Only `open_outside` reaches the desktop; `load` and refusals stop after the trace.
    if (decision.outcome != Outcome::open_outside) return;
    DesktopServices& services = services_;
    // The address is copied because `uri` belongs to WebKit's request, which may be gone before
    // the background task runs.
    run_in_background([&services, url = std::string(text_of(uri))] { services.open_url(url); },
                      std::move(done));
}

}  // namespace civora::linux_host
