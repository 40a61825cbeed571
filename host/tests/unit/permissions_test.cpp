/*
 * Tests PermissionSet, built by for_app from a release or development config, through its two
 * gates. check rules on a command sent by a Caller (window label, page URL, authenticated flag),
 * and check_delivery rules on an event handed to a Recipient (window label and page URL). Each
 * test builds one set and compares the Verdict for every row of a table, streaming the inputs so a
 * failing row names itself. An unauthenticated caller gets unauthenticated even for an unknown
 * command, so that check comes before the command lookup.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(PermissionSet, AllowsTheFourCommandsOnlyToTheAppPageInItsWindow) {
    // In the own_scheme release config the app page is served from the civora scheme at host
    // localhost, and that origin is the only page allowed below.
    const auto set = PermissionSet::for_app(release_config(OriginForm::own_scheme));
    for (auto command : {command::kIsPermissionGranted, command::kRequestPermission,
                         command::kNotify, command::kOpenUrl}) {
        // The first loop shows that each of the four named commands is allowed from the main
        // window's app page root when the caller is authenticated.
        EXPECT_EQ(set.check({"main", "civora://localhost/", true}, command), Verdict::allowed)
            << command;
    }
    struct Case {
        Caller caller;
        std::string_view command;
        Verdict verdict;
    };
    // Command names must match exactly: the trailing space in the open_url row makes it unknown,
    // and so is the empty command. Page matching goes by scheme and host, not by path or fragment,
    // so index.html#/site passes. Another host, an https or http page, about:blank or an empty URL
    // is foreign_page.
    const Case cases[] = {
        {{"main", "civora://localhost/index.html#/site", true}, command::kNotify, Verdict::allowed},
        {{"main", "civora://localhost/", true}, "plugin:shell|execute", Verdict::unknown_command},
        {{"main", "civora://localhost/", true}, "", Verdict::unknown_command},
        {{"main", "civora://localhost/", true},
         "plugin:opener|open_url ",
         Verdict::unknown_command},
        {{"main", "civora://localhost/", false}, command::kNotify, Verdict::unauthenticated},
        {{"main", "civora://localhost/", false}, "plugin:shell|execute", Verdict::unauthenticated},
        {{"other", "civora://localhost/", true}, command::kNotify, Verdict::wrong_window},
        {{"main", "https://demo.civora.fr/", true}, command::kNotify, Verdict::foreign_page},
        {{"main", "civora://elsewhere/", true}, command::kNotify, Verdict::foreign_page},
        {{"main", "http://localhost:5173/", true}, command::kNotify, Verdict::foreign_page},
        {{"main", "about:blank", true}, command::kNotify, Verdict::foreign_page},
        {{"main", "", true}, command::kNotify, Verdict::foreign_page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.check(c.caller, c.command), c.verdict)
            << c.caller.window_label << " " << c.caller.page_url << " " << c.command;
    }
}

TEST(PermissionSet, TakesTheAppPageInTheHttpsFormOnlyAtItsOwnHost) {
    const auto set = PermissionSet::for_app(release_config(OriginForm::https_form));
    struct Case {
        std::string_view page;
        Verdict verdict;
    };
    // The host is compared without case and the default port 443 is accepted. A longer host,
    // userinfo in front of another host, a subdomain, plain http or the own scheme are all
    // foreign_page, so the match is on the exact host and not on a prefix or suffix.
    const Case cases[] = {
        {"https://civora.localhost/", Verdict::allowed},
        {"https://civora.localhost/index.html#/site", Verdict::allowed},
        {"https://CIVORA.localhost:443/", Verdict::allowed},
        {"civora://localhost/", Verdict::foreign_page},
        {"http://civora.localhost/", Verdict::foreign_page},
        {"https://civora.localhost.evil.example/", Verdict::foreign_page},
        {"https://civora.localhost@evil.example/", Verdict::foreign_page},
        {"https://evil.civora.localhost/", Verdict::foreign_page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.check({"main", c.page, true}, command::kNotify), c.verdict) << c.page;
    }
}

TEST(PermissionSet, HandsTheOpenedNotificationEventOnlyToTheAppPageInItsWindow) {
    const auto set = PermissionSet::for_app(release_config(OriginForm::own_scheme));
    struct Case {
        Recipient recipient;
        std::string_view event;
        Verdict verdict;
    };
    // check_delivery takes no authentication flag. Only civora:notification-opened is a known
    // event, and a command name passed as an event is unknown_event, so the command and event
    // lists are kept apart.
    const Case cases[] = {
        {{
             "main",
             "civora://localhost/#/",
         },
         "civora:notification-opened",
         Verdict::allowed},
        {{"main", "civora://localhost/index.html#/site"},
         "civora:notification-opened",
         Verdict::allowed},
        {{"main", "civora://localhost/"}, "civora:other", Verdict::unknown_event},
        {{"main", "civora://localhost/"}, command::kNotify, Verdict::unknown_event},
        {{"main", "civora://localhost/"}, "", Verdict::unknown_event},
        {{"other", "civora://localhost/"}, "civora:notification-opened", Verdict::wrong_window},
        // The window showing something else than the app (a framed site that took over, an
        // error page, nothing yet) is handed nothing.
        {{"main", "https://demo.civora.fr/"}, "civora:notification-opened", Verdict::foreign_page},
        {{"main", "about:blank"}, "civora:notification-opened", Verdict::foreign_page},
        {{"main", ""}, "civora:notification-opened", Verdict::foreign_page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.check_delivery(c.recipient, c.event), c.verdict)
            << c.recipient.window_label << " " << c.recipient.page_url << " " << c.event;
    }
    // The event is not a command the page could send.
    EXPECT_EQ(set.check({"main", "civora://localhost/", true}, "civora:notification-opened"),
              Verdict::unknown_command);
}

TEST(PermissionSet, FollowsTheDevelopmentServerInADevelopmentBuild) {
    // development_config points the app page at the local development server on port 5173, so the
    // own-scheme page that release builds accept becomes foreign_page.
    const auto set = PermissionSet::for_app(development_config());
    EXPECT_EQ(set.check({"main", "http://localhost:5173/#/home", true}, command::kNotify),
              Verdict::allowed);
    EXPECT_EQ(set.check({"main", "civora://localhost/", true}, command::kNotify),
              Verdict::foreign_page);
}

}  // namespace
}  // namespace civora
