#include "core/navigation_policy.hpp"

#include "core/origin.hpp"

namespace civora {

namespace {

constexpr std::string_view kNavigationRefused = "navigation refused";

// about:blank, with or without a query or a fragment.
bool is_blank_page(std::string_view url) {
    constexpr std::string_view kBlank = "about:blank";
    return url.starts_with(kBlank) &&
           (url.size() == kBlank.size() || url[kBlank.size()] == '?' || url[kBlank.size()] == '#');
}

bool is_contact_scheme(std::string_view url) {
    const std::string scheme = scheme_of(url);
    return scheme == "mailto" || scheme == "tel";
}

Outcome open_if_openable(std::string_view url) {
    return is_openable_url(url) ? Outcome::open_outside : Outcome::stop;
}

}  // namespace

bool NavigationPolicy::leaves_app(std::string_view url) const {
    return origin_of(url) != app_origin_;
}

NavigationDecision NavigationPolicy::refuse_top_frame(std::string_view url) const {
    return {open_if_openable(url), "top-level navigation refused"};
}

NavigationDecision NavigationPolicy::new_window(std::string_view url, bool user_gesture) const {
    // A popup the user asked for (a link with a target in the framed site) still reaches the
    // browser; scripted ones are dropped.
    return {user_gesture ? open_if_openable(url) : Outcome::stop, {}};
}

NavigationDecision NavigationPolicy::navigation(std::string_view url, bool user_gesture) {
    // A download does not say whether a gesture asked for it; the navigation that led to it does
    // (redirects keep the gesture of the click).
    if (user_gesture && !url.empty()) downloads_.asked(std::string(url));
    // The web view can only fail to load an e-mail or telephone address, in any frame, and
    // nothing opens: the desktop's application for it does, when a click asked for it.
    if (is_contact_scheme(url)) {
        if (user_gesture && is_contact_url(url)) return {Outcome::open_outside, {}};
        return {Outcome::stop, kNavigationRefused};
    }
    // A framed site can send the top frame to about:blank with a click (the web view lets no
    // frame of another origin move the top frame without one): no response ever comes to refuse
    // it by, and the page would be gone. Which frame a navigation is for is not told, so a click
    // towards about:blank is refused in every frame; scripts still empty their own frames.
    if (user_gesture && is_blank_page(url)) return {Outcome::stop, kNavigationRefused};
    return {Outcome::load, {}};
}

NavigationDecision NavigationPolicy::top_frame_response(std::string_view url) const {
    // Navigation decisions do not tell the top frame from an inner one, and a frame of another
    // origin can move the top frame without one; the top frame's response is where such a
    // navigation shows.
    if (!leaves_app(url)) return {Outcome::load, {}};
    return refuse_top_frame(url);
}

NavigationDecision NavigationPolicy::top_frame_failed(std::string_view url,
                                                      bool stopped_by_host) const {
    // A refused load ends as a failure; so does a load that failed before any response came, such
    // as an unknown host. Either way the app's page must stay instead of the error page.
    if (!leaves_app(url)) return {Outcome::load, {}};
    if (stopped_by_host) return {Outcome::stop, {}};
    return refuse_top_frame(url);
}

// Left to the web view, a download that any frame asks for, with no gesture, lands in the user's
// folder without a word and removes a file of the same name. A download the user asked for goes
// to the browser, which deals with downloads as the user set it to; the others are dropped.
NavigationDecision NavigationPolicy::download(std::string_view url) {
    constexpr std::string_view kRefused = "download refused";
    if (!downloads_.admit(url)) return {Outcome::stop, kRefused};
    if (!is_openable_url(url)) {
        downloads_.handed_over();
        return {Outcome::stop, kRefused};
    }
    return {Outcome::open_outside, "download sent to the browser"};
}

}  // namespace civora
