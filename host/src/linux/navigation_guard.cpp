#include "linux/navigation_guard.hpp"

#include <iostream>
#include <string_view>

#include "core/origin.hpp"
#include "linux/background.hpp"

namespace civora::linux_host {

namespace {

// about:blank, with or without a query or a fragment.
bool is_blank_page(const char* uri) {
    const std::string_view text = uri ? uri : "";
    constexpr std::string_view kBlank = "about:blank";
    return text.starts_with(kBlank) && (text.size() == kBlank.size() ||
                                        text[kBlank.size()] == '?' || text[kBlank.size()] == '#');
}

bool is_contact_scheme(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    return g_strcmp0(scheme, "mailto") == 0 || g_strcmp0(scheme, "tel") == 0;
}

}  // namespace

void NavigationGuard::attach(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(on_download_started), this);
}

// Left to the web view, a download that any frame asks for, with no gesture, lands in the user's
// folder without a word and removes a file of the same name. The web view writes nothing: a
// download the user asked for goes to the browser, which deals with downloads as the user set it
// to; the others are dropped.
void NavigationGuard::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                          gpointer self) {
    auto* guard = static_cast<NavigationGuard*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    webkit_download_cancel(download);
    if (uri == nullptr || !guard->downloads_->admit(uri)) {
        if (guard->log_requests_) std::cerr << "civora: download refused: " << uri << '\n';
        return;
    }
    if (guard->log_requests_) std::cerr << "civora: download sent to the browser: " << uri << '\n';
    guard->open_outside(uri, [gate = guard->downloads_] { gate->handed_over(); });
}

bool NavigationGuard::leaves_app(const char* uri) const {
    return origin_of(uri ? uri : "") != app_origin_;
}

// A refused load ends as a failure; so does a load that failed before any response came, such as
// an unknown host. Either way the app's page must stay instead of the web view's error page.
gboolean NavigationGuard::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                         gpointer self) {
    auto* guard = static_cast<NavigationGuard*>(self);
    if (!guard->leaves_app(uri)) return FALSE;
    const bool refused_here =
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!refused_here) guard->refuse_top_level(uri);
    return TRUE;
}

void NavigationGuard::refuse_top_level(const char* uri) {
    if (log_requests_) std::cerr << "civora: top-level navigation refused: " << uri << '\n';
    open_outside(uri);
}

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<NavigationGuard*>(self)->decide(decision, type) ? TRUE : FALSE;
}

bool NavigationGuard::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The host opens no second window. A popup the user asked for (a link with a target in
        // the framed site) still reaches the browser; scripted ones are dropped.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (webkit_navigation_action_is_user_gesture(action)) {
            open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        }
        webkit_policy_decision_ignore(decision);
        return true;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool gesture = webkit_navigation_action_is_user_gesture(action);
        // A download does not say whether a gesture asked for it; the navigation that led to it
        // does (redirects keep the gesture of the click).
        if (gesture && uri != nullptr) downloads_->asked(uri);
        // The web view can only fail to load an e-mail or telephone address, in any frame, and
        // nothing opens: the desktop's application for it does, when a click asked for it.
        if (is_contact_scheme(uri)) {
            if (gesture && is_contact_url(uri)) {
                open_outside(uri);
            } else if (log_requests_) {
                std::cerr << "civora: navigation refused: " << uri << '\n';
            }
            webkit_policy_decision_ignore(decision);
            return true;
        }
        // A framed site can send the top frame to about:blank with a click (the web view lets
        // no frame of another origin move the top frame without one): no response ever comes to
        // refuse it by, and the page would be gone. Which frame a navigation is for is not told
        // here, so a click towards about:blank is refused in every frame; scripts still empty
        // their own frames.
        if (!gesture || !is_blank_page(uri)) return false;
        if (log_requests_) std::cerr << "civora: navigation refused: " << uri << '\n';
        webkit_policy_decision_ignore(decision);
        return true;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Navigation decisions do not tell the top frame from an inner one, and a frame of
        // another origin can move the top frame without one; the top frame's response is where
        // such a navigation shows.
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
            return false;
        }
        const char* uri = webkit_uri_request_get_uri(
            webkit_response_policy_decision_get_request(response_decision));
        if (!leaves_app(uri)) return false;
        refuse_top_level(uri);
        webkit_policy_decision_ignore(decision);
        return true;
    }
    return false;
}

void NavigationGuard::open_outside(const char* uri, std::function<void()> done) {
    if (uri == nullptr || !is_openable_url(uri)) {
        if (done) done();
        return;
    }
    DesktopServices& services = services_;
    run_in_background([&services, url = std::string(uri)] { services.open_url(url); },
                      std::move(done));
}

}  // namespace civora::linux_host
