#include "core/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace civora {

void PrintTo(const NavigationDecision& decision, std::ostream* out) {
    constexpr const char* kOutcomes[] = {"load", "open_outside", "stop"};
    *out << kOutcomes[static_cast<int>(decision.outcome)] << " \"" << decision.trace << '"';
}

namespace {

constexpr bool kClick = true;
constexpr bool kScript = false;
constexpr NavigationDecision kLoad{Outcome::load, {}};
constexpr NavigationDecision kOpen{Outcome::open_outside, {}};
constexpr NavigationDecision kDrop{Outcome::stop, {}};
constexpr NavigationDecision kRefused{Outcome::stop, "navigation refused"};
constexpr NavigationDecision kTopOpened{Outcome::open_outside, "top-level navigation refused"};
constexpr NavigationDecision kTopRefused{Outcome::stop, "top-level navigation refused"};

struct Case {
    std::string_view url;
    bool gesture;
    NavigationDecision expected;
};

NavigationPolicy app_policy() { return NavigationPolicy("civora://localhost"); }

TEST(NavigationPolicy, SendsNewWindowsTheUserAskedForToTheBrowser) {
    const Case cases[] = {
        {"https://site.example/page.html", kClick, kOpen},
        {"https://site.example/page.html", kScript, kDrop},
        {"mailto:mairie@example.org", kClick, kOpen},
        {"javascript:alert(1)", kClick, kDrop},
        {"file:///etc/passwd", kClick, kDrop},
        // Even the app's own page: the host has one window.
        {"civora://localhost/index.html", kClick, kDrop},
        {"", kClick, kDrop},
    };
    const NavigationPolicy policy = app_policy();
    for (const auto& [url, gesture, expected] : cases) {
        EXPECT_EQ(policy.new_window(url, gesture), expected) << url << ' ' << gesture;
    }
}

TEST(NavigationPolicy, OpensContactAddressesOutsideAndKeepsTheTopFrameOffBlank) {
    const Case cases[] = {
        // The app's page and framed sites load in their frames, clicked or not.
        {"civora://localhost/index.html#/site", kClick, kLoad},
        {"https://site.example/page.html", kScript, kLoad},
        {"https://site.example/page.html", kClick, kLoad},
        // E-mail and telephone addresses: only a click opens them, and only usual fields.
        {"mailto:mairie@example.org", kClick, kOpen},
        {"MAILTO:mairie@example.org?subject=Bonjour", kClick, kOpen},
        {"tel:+33123456789", kClick, kOpen},
        {"mailto:mairie@example.org", kScript, kRefused},
        {"tel:+33123456789", kScript, kRefused},
        {"mailto:mairie@example.org?attach=/etc/passwd", kClick, kRefused},
        {"tel:+33 1 23", kClick, kRefused},
        // A click towards about:blank could empty the top frame; a script empties its own frame.
        {"about:blank", kClick, kRefused},
        {"about:blank#top", kClick, kRefused},
        {"about:blank?x=1", kClick, kRefused},
        {"about:blank", kScript, kLoad},
        {"about:blankness", kClick, kLoad},
        {"about:srcdoc", kClick, kLoad},
    };
    NavigationPolicy policy = app_policy();
    for (const auto& [url, gesture, expected] : cases) {
        EXPECT_EQ(policy.navigation(url, gesture), expected) << url << ' ' << gesture;
    }
}

TEST(NavigationPolicy, KeepsTheTopFrameOnTheAppsOrigin) {
    const std::pair<std::string_view, NavigationDecision> cases[] = {
        {"civora://localhost/index.html", kLoad},
        {"CIVORA://LocalHost/assets/app.js", kLoad},
        {"https://site.example/", kTopOpened},
        {"http://localhost/", kTopOpened},
        {"civora://localhost.evil.example/", kTopRefused},
        {"civora://localhost@evil.example/", kTopRefused},
        {"about:blank", kTopRefused},
        {"data:text/html,hi", kTopRefused},
        {"", kTopRefused},
    };
    const NavigationPolicy policy = app_policy();
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(policy.top_frame_response(url), expected) << url;
    }
}

TEST(NavigationPolicy, KeepsTheAppsPageWhenTheTopFrameFailsToLeave) {
    const NavigationPolicy policy = app_policy();
    // The app's own failures show as they are.
    EXPECT_EQ(policy.top_frame_failed("civora://localhost/missing.html", false), kLoad);
    // Stopped by the host: already dealt with when refused.
    EXPECT_EQ(policy.top_frame_failed("https://site.example/", true), kDrop);
    // Failed before any response came (an unknown host): refused now.
    EXPECT_EQ(policy.top_frame_failed("https://unknown.invalid/", false), kTopOpened);
    EXPECT_EQ(policy.top_frame_failed("file:///etc/passwd", false), kTopRefused);
}

TEST(NavigationPolicy, SendsOnlyDownloadsAClickLedToTheBrowserOneAtATime) {
    constexpr std::string_view kReport = "https://site.example/attachment/rapport.pdf";
    constexpr NavigationDecision kSent{Outcome::open_outside, "download sent to the browser"};
    constexpr NavigationDecision kDownloadRefused{Outcome::stop, "download refused"};
    NavigationPolicy policy = app_policy();

    EXPECT_EQ(policy.download(kReport), kDownloadRefused);
    policy.navigation(kReport, kScript);
    EXPECT_EQ(policy.download(kReport), kDownloadRefused);
    // A click on a link that redirects to the file: the redirect keeps the gesture.
    policy.navigation("https://site.example/attachment?id=1", kClick);
    policy.navigation(kReport, kClick);
    EXPECT_EQ(policy.download(kReport), kSent);
    policy.navigation(kReport, kClick);
    EXPECT_EQ(policy.download(kReport), kDownloadRefused);
    policy.download_handed_over();
    policy.navigation(kReport, kClick);
    EXPECT_EQ(policy.download(kReport), kSent);
    policy.download_handed_over();

    // Asked for, but not an address the desktop may open: dropped, and the next one can go.
    policy.navigation("data:text/plain,x", kClick);
    EXPECT_EQ(policy.download("data:text/plain,x"), kDownloadRefused);
    policy.navigation(kReport, kClick);
    EXPECT_EQ(policy.download(kReport), kSent);
}

}  // namespace
}  // namespace civora
