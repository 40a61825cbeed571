#include "core/page_events.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(PageEvents, DispatchesTheOpenedNotificationWithItsTagAsATextLiteral) {
    const auto set = PermissionSet::for_app(release_config(OriginForm::own_scheme));
    const Recipient app{"main", "civora://localhost/#/"};
    EXPECT_EQ(event_script(set, app, "civora:notification-opened", "epinal"),
              R"(window.dispatchEvent(new CustomEvent("civora:notification-opened", )"
              R"({detail: "epinal"}));)");
    // Whatever the page tagged its notification with comes back as the same text, never as code.
    EXPECT_EQ(event_script(set, app, "civora:notification-opened",
                           "\"});alert(1);//\\\n</script>\u2028é"),
              R"(window.dispatchEvent(new CustomEvent("civora:notification-opened", )"
              R"({detail: "\"});alert(1);//\\\n</script>\u2028\u00e9"}));)");
    // Bytes that are not UTF-8 cannot come from the page's JSON, but would not break the script.
    EXPECT_EQ(event_script(set, app, "civora:notification-opened", "a\xff"),
              R"(window.dispatchEvent(new CustomEvent("civora:notification-opened", )"
              R"({detail: "a\ufffd"}));)");
}

TEST(PageEvents, HandsNothingToAPageThePermissionSetRefuses) {
    const auto set = PermissionSet::for_app(release_config(OriginForm::own_scheme));
    EXPECT_EQ(event_script(set, {"main", "https://demo.civora.fr/"}, "civora:notification-opened",
                           "epinal"),
              std::nullopt);
    EXPECT_EQ(event_script(set, {"main", "civora://localhost/"}, "civora:other", "epinal"),
              std::nullopt);
}

}  // namespace
}  // namespace civora
