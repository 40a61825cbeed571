/*
 * Turns WebView2's navigation, new-window and download events into NavigationPolicy decisions and
 * carries them out. Each handler reads the event's address, asks the policy, and passes the
 * decision to follow. follow logs the decision's trace, hands addresses that open outside to the
 * desktop on the background work, and says whether the web view may go on; the navigation handlers
 * cancel when it may not.
 */
#include "windows/navigation_guard.hpp"

#include <iostream>

#include "windows/com_ptr.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

namespace {

struct Navigation {
    std::string url;
    bool user_gesture = false;
};

// A getter that fails leaves uri null and gesture FALSE, so the event is then judged as an empty
// address that the user did not start.
Navigation navigation_of(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL gesture = FALSE;
    args->get_Uri(&uri);
    args->get_IsUserInitiated(&gesture);
    return {take_co_string(uri), gesture == TRUE};
}

}  // namespace

bool NavigationGuard::follow(const NavigationDecision& decision, const std::string& url,
                             std::function<void()> done) {
    if (log_requests_ && !decision.trace.empty()) {
        std::cerr << "civora: " << decision.trace << ": " << url << '\n';
    }
    // The work holds the services and its own copy of url, not the guard or the caller's string;
    // done is passed on only here, so it is dropped for every other outcome.
    if (decision.outcome == Outcome::open_outside) {
        DesktopServices& services = services_;
        work_.run([&services, url] { services.open_url(url); }, std::move(done));
    }
    return decision.outcome == Outcome::load;
}

HRESULT NavigationGuard::top_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    const Navigation navigation = navigation_of(args);
    NavigationDecision decision = policy_.navigation(navigation.url, navigation.user_gesture);
    // What the policy lets load in a frame may still not replace the app in the window.
    if (decision.outcome == Outcome::load) decision = policy_.top_frame_response(navigation.url);
    if (!follow(decision, navigation.url)) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT NavigationGuard::inner_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    const Navigation navigation = navigation_of(args);
    if (!follow(policy_.navigation(navigation.url, navigation.user_gesture), navigation.url)) {
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

HRESULT NavigationGuard::new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL gesture = FALSE;
    args->get_Uri(&uri);
    args->get_IsUserInitiated(&gesture);
    const std::string url = take_co_string(uri);
    // Handled without a web view of its own: the web view opens no window.
    args->put_Handled(TRUE);
    // The result is not needed: with Handled set and no window given, nothing loads whatever the
    // outcome.
    follow(policy_.new_window(url, gesture == TRUE), url);
    return S_OK;
}

HRESULT NavigationGuard::download(ICoreWebView2DownloadStartingEventArgs* args) {
    // The web view writes nothing, whatever becomes of the address.
    args->put_Cancel(TRUE);
    args->put_Handled(TRUE);
    ComPtr<ICoreWebView2DownloadOperation> operation;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation) {
        operation->get_Uri(&uri);
    }
    const std::string url = take_co_string(uri);
    follow(policy_.download(url), url, [this] { policy_.download_handed_over(); });
    return S_OK;
}

}  // namespace civora::windows_host
