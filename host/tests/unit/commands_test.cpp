/*
 * Tests the command dispatcher against a recording desktop. Each test sends the page's envelope of
 * secret, command and arguments, as if from the window main on the app's own page. It then checks
 * the answer, its text and what reached the desktop services. The cases cover permission queries,
 * notifications with bounded and cleaned text, tags and urgency, which addresses may be opened,
 * and refusal of unknown commands, forged envelopes and failing services.
 */
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace civora {
namespace {

using nlohmann::json;

// 32 characters. The refusal test changes its last character, cuts it in half and lengthens it by
// two, and each is refused.
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";

// Records what reached the desktop; the desktop tests check the real services.
class RecordingServices final : public DesktopServices {
  public:
    // Throws before recording anything when fail_with_exception is set. Otherwise it records the
    // title and body, the tag and the urgency in parallel vectors and returns succeed.
    bool show_notification(const std::string& title, const std::string& body,
                           const std::string& tag, Urgency urgency) override {
        if (fail_with_exception) throw std::runtime_error("out of memory");
        notifications.emplace_back(title, body);
        tags.push_back(tag);
        urgencies.push_back(urgency);
        return succeed;
    }
    // available and missing drive the answers to the permission queries.
    bool notifications_available() override { return available; }
    bool notification_service_missing() override { return missing; }
    bool open_url(const std::string& url) override {
        if (fail_with_exception) throw std::runtime_error("out of memory");
        opened.push_back(url);
        return succeed;
    }
    // Ignored, since no test here opens a shown notification.
    void set_open_handler(OpenHandler) override {}
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::string> tags;
    std::vector<Urgency> urgencies;
    std::vector<std::string> opened;
    bool available = true;
    bool missing = false;
    bool succeed = true;
    bool fail_with_exception = false;
};

struct DispatchTest : ::testing::Test {
    RecordingServices services;
    // Permissions for the release configuration served from the program's own scheme, which the
    // default page address below uses.
    CommandDispatcher dispatcher{PermissionSet::for_app(release_config(OriginForm::own_scheme)),
                                 services, std::string(kSecret)};

    // The defaults give a well-formed call: empty arguments, the right secret and a page of the
    // app.
    CommandResult send(std::string_view command, json args = json::object(),
                       std::string_view secret = kSecret,
                       std::string_view page = "civora://localhost/index.html") {
        json body = {{"secret", secret}, {"command", command}, {"args", std::move(args)}};
        return dispatcher.handle({"main", page, body.dump()});
    }
    // True when no notification was shown and no address was opened; it is the check after every
    // refusal.
    bool nothing_done() const { return services.notifications.empty() && services.opened.empty(); }
};

TEST_F(DispatchTest, AnswersThePermissionQueriesWithWhetherTheDesktopCanNotify) {
    // Without any notification service the request says so, apart from a service that refuses.
    for (auto [available, missing, granted, answer] :
         {std::tuple{true, false, true, "granted"}, std::tuple{false, false, false, "denied"},
          std::tuple{false, true, false, "unavailable"}}) {
        services.available = available;
        services.missing = missing;
        auto query = send("plugin:notification|is_permission_granted");
        EXPECT_TRUE(query.ok);
        EXPECT_EQ(json::parse(query.text), granted) << answer;
        auto requested = send("plugin:notification|request_permission");
        EXPECT_TRUE(requested.ok);
        EXPECT_EQ(json::parse(requested.text), answer);
    }
    // Arguments are not needed: null stands for none.
    json body = {{"secret", kSecret},
                 {"command", "plugin:notification|is_permission_granted"},
                 {"args", nullptr}};
    // A null args counts as no arguments, and the query still succeeds.
    EXPECT_TRUE(dispatcher.handle({"main", "civora://localhost/", body.dump()}).ok);
}

TEST_F(DispatchTest, TellsWhenThePageItselfWasAllowedToNotifyOrNotified) {
    struct Case {
        const char* command;
        json args;
        bool probe;
        bool available;
        bool page_notifies;
    };
    const json alert = {{"options", {{"title", "Urgent : Crue"}, {"body", "Ville : quais"}}}};
    // page_notifies is set when the page itself asks and is granted, or sends a notification with
    // a title. A probe from the host's script, a refused query, a notify without a title and any
    // other command leave it false.
    const Case cases[] = {
        {"plugin:notification|is_permission_granted", json::object(), false, true, true},
        {"plugin:notification|request_permission", json::object(), false, true, true},
        {"plugin:notification|notify", alert, false, true, true},
        // The host's own page script asks at every load: that is not the user accepting alerts.
        {"plugin:notification|is_permission_granted", json::object(), true, true, false},
        {"plugin:notification|request_permission", json::object(), true, true, false},
        // Refused, or nothing that notifies.
        {"plugin:notification|is_permission_granted", json::object(), false, false, false},
        {"plugin:notification|request_permission", json::object(), false, false, false},
        {"plugin:notification|notify", json::object(), false, true, false},
        {"plugin:opener|open_url", {{"url", "https://example.org/"}}, false, true, false},
    };
    for (const Case& c : cases) {
        services.available = c.available;
        json body = {{"secret", kSecret}, {"command", c.command}, {"args", c.args}};
        if (c.probe) body["probe"] = true;
        const CommandResult result =
            dispatcher.handle({"main", "civora://localhost/", body.dump()});
        EXPECT_EQ(result.page_notifies, c.page_notifies) << body.dump();
    }
    // Only the mark the script writes counts as its own.
    json marked = {{"secret", kSecret},
                   {"command", "plugin:notification|is_permission_granted"},
                   {"probe", "true"}};
    // Here probe is the string true, not the boolean, and args are left out, so the query counts
    // as the page's own.
    EXPECT_TRUE(dispatcher.handle({"main", "civora://localhost/", marked.dump()}).page_notifies);
}

TEST_F(DispatchTest, ShowsANotificationWithTitleAndBody) {
    auto result =
        send("plugin:notification|notify",
             {{"options",
               {{"title", "Urgent : Crue"}, {"body", "Ville : évacuation"}, {"icon", "/x.png"}}}});
    EXPECT_TRUE(result.ok);
    // notify answers null, and the icon is not passed to the desktop.
    EXPECT_EQ(json::parse(result.text), nullptr);
    ASSERT_EQ(services.notifications.size(), 1U);
    EXPECT_EQ(services.notifications[0],
              std::make_pair(std::string("Urgent : Crue"), std::string("Ville : évacuation")));

    EXPECT_TRUE(send("plugin:notification|notify", {{"options", {{"title", "Sans corps"}}}}).ok);
    // A missing body becomes empty text.
    EXPECT_EQ(services.notifications[1].second, "");
}

TEST_F(DispatchTest, BoundsAndCleansTheNotificationText) {
    const std::string long_title(100'000, 't');
    const std::string long_body(1'000'000, 'b');
    EXPECT_TRUE(send("plugin:notification|notify",
                     {{"options", {{"title", long_title}, {"body", long_body}}}})
                    .ok);
    ASSERT_EQ(services.notifications.size(), 1U);
    // Compared whole without printing them: a failure would show a hundred thousand characters.
    EXPECT_TRUE(services.notifications[0].first == std::string(299, 't') + "…");
    EXPECT_TRUE(services.notifications[0].second == std::string(3999, 'b') + "…");

    // As the page's JSON.stringify writes them: a NUL, lone surrogates of either half, a pair, and
    // an escaped backslash followed by what only looks like an escape.
    const std::string body = std::string(R"({"secret":")") + std::string(kSecret) +
                             R"(","command":"plugin:notification|notify","args":{"options":{)" +
                             R"("title":"Crue\u0000Loire \ud800 \udc00 \ud83c\udf0a",)" +
                             R"("body":"\\ud800 \uD800\u0041 \ud83c"}}})";
    EXPECT_TRUE(dispatcher.handle({"main", "civora://localhost/", body}).ok);
    ASSERT_EQ(services.notifications.size(), 2U);
    // The NUL and each lone surrogate become the Unicode replacement character, bytes EF BF BD,
    // and the surrogate pair becomes the one character it encodes.
    EXPECT_EQ(services.notifications[1].first, "Crue\xEF\xBF\xBDLoire \xEF\xBF\xBD \xEF\xBF\xBD 🌊");
    EXPECT_EQ(services.notifications[1].second,
              "\\ud800 \xEF\xBF\xBD"
              "A \xEF\xBF\xBD");
}

TEST_F(DispatchTest, PassesOnTheTagThatComesBackWhenTheNotificationIsOpened) {
    // Each of these calls still succeeds; only a tag that is not text is dropped.
    for (const json& tag : {json("epinal"), json(""), json(12), json(nullptr), json::object()}) {
        EXPECT_TRUE(
            send("plugin:notification|notify", {{"options", {{"title", "T"}, {"tag", tag}}}}).ok);
    }
    EXPECT_TRUE(send("plugin:notification|notify", {{"options", {{"title", "T"}}}}).ok);
    // Anything but a text counts as no tag.
    EXPECT_EQ(services.tags, (std::vector<std::string>{"epinal", "", "", "", "", ""}));
}

TEST_F(DispatchTest, ShowsAnUrgentAlertAsCriticalAndAnInformationAsLow) {
    // Only the three exact lowercase words change the urgency. A capital, another word, empty
    // text, a number or an array gives normal.
    const std::vector<std::pair<json, Urgency>> cases = {
        {"urgent", Urgency::critical},
        {"important", Urgency::normal},
        {"information", Urgency::low},
        // A page that states no level, or one this host does not know, gets the usual behaviour.
        {nullptr, Urgency::normal},
        {"Urgent", Urgency::normal},
        {"critical", Urgency::normal},
        {"", Urgency::normal},
        {2, Urgency::normal},
        {json::array({"urgent"}), Urgency::normal},
    };
    for (const auto& [level, urgency] : cases) {
        json options = {{"title", "T"}};
        // A null level stands for leaving level out of the options.
        if (!level.is_null()) options["level"] = level;
        EXPECT_TRUE(send("plugin:notification|notify", {{"options", options}}).ok) << level;
        ASSERT_FALSE(services.urgencies.empty());
        EXPECT_EQ(services.urgencies.back(), urgency) << level;
    }
    // One urgency per call, so each case reached the desktop once.
    EXPECT_EQ(services.urgencies.size(), cases.size());
}

TEST_F(DispatchTest, RefusesNotificationsWithoutATitle) {
    // No options, options that are not an object, no title, or a title that is not text.
    for (const json& args :
         {json::object(), json{{"options", "x"}}, json{{"options", {{"body", "b"}}}},
          json{{"options", {{"title", 3}}}}}) {
        EXPECT_FALSE(send("plugin:notification|notify", args).ok) << args.dump();
    }
    EXPECT_TRUE(nothing_done());
}

TEST_F(DispatchTest, OpensOnlyWebMailAndTelephoneAddresses) {
    // https, http, mailto and tel addresses are opened as given, and a with set to null counts as
    // absent.
    EXPECT_TRUE(send("plugin:opener|open_url", {{"url", "https://demo.civora.fr/demarches"}}).ok);
    EXPECT_TRUE(
        send("plugin:opener|open_url", {{"url", "http://example.org/"}, {"with", nullptr}}).ok);
    EXPECT_TRUE(send("plugin:opener|open_url", {{"url", "mailto:mairie@example.org"}}).ok);
    EXPECT_TRUE(send("plugin:opener|open_url", {{"url", "tel:+33123456789"}}).ok);
    EXPECT_EQ(services.opened,
              (std::vector<std::string>{"https://demo.civora.fr/demarches", "http://example.org/",
                                        "mailto:mairie@example.org", "tel:+33123456789"}));
    services.opened.clear();
    // Refused: a mailto with a query, other schemes including the app's own, a relative path, a
    // url that is not text or is missing, and any named program in with.
    for (const json& args :
         {json{{"url", "mailto:mairie@example.org?attach=/etc/passwd"}},
          json{{"url", "sms:+33123456789"}}, json{{"url", "javascript:alert(1)"}},
          json{{"url", "file:///etc/passwd"}}, json{{"url", "civora://localhost/"}},
          json{{"url", "/relative"}}, json{{"url", 42}}, json::object(),
          json{{"url", "https://example.org/"}, {"with", "firefox"}},
          json{{"url", "mailto:mairie@example.org"}, {"with", "thunderbird"}}}) {
        EXPECT_FALSE(send("plugin:opener|open_url", args).ok) << args.dump();
    }
    EXPECT_TRUE(nothing_done());
}

TEST_F(DispatchTest, RefusesEveryOtherCommand) {
    // Names are matched whole, so a near miss, an empty name or a name without the plugin prefix
    // is refused.
    for (std::string_view command : {"plugin:shell|execute", "plugin:fs|read_file",
                                     "plugin:notification|notify2", "", "open_url"}) {
        EXPECT_FALSE(send(command, {{"url", "https://example.org/"}}).ok) << command;
    }
    EXPECT_TRUE(nothing_done());
}

TEST_F(DispatchTest, RefusesMessagesThatDoNotComeFromTheAppPageScript) {
    const json notify = {{"options", {{"title", "forged"}}}};
    // Wrong or missing secret: a frame of another origin posting to the channel.
    EXPECT_FALSE(send("plugin:notification|notify", notify, "").ok);
    EXPECT_FALSE(send("plugin:notification|notify", notify, "0123456789abcdef0123456789abcdee").ok);
    EXPECT_FALSE(send("plugin:notification|notify", notify, "0123456789abcdef").ok);
    EXPECT_FALSE(send("plugin:notification|notify", notify, std::string(kSecret) + "00").ok);
    // Right secret, but the window shows another page.
    EXPECT_FALSE(send("plugin:notification|notify", notify, kSecret, "https://evil.example/").ok);
    // Another window.
    json body = {{"secret", kSecret}, {"command", "plugin:notification|notify"}, {"args", notify}};
    // The same envelope from a window labelled popup is refused.
    EXPECT_FALSE(dispatcher.handle({"popup", "civora://localhost/", body.dump()}).ok);
    // Not the envelope at all.
    for (std::string_view raw : {"", "null", "\"plugin:notification|notify\"", "[1,2]", "{",
                                 R"({"secret":1,"command":"plugin:notification|notify"})"}) {
        // Empty text, JSON that is not an object, a cut-off object and a secret that is not text
        // are all refused.
        EXPECT_FALSE(dispatcher.handle({"main", "civora://localhost/", raw}).ok) << raw;
    }
    // args must be an object when present.
    body["args"] = "not an object";
    EXPECT_FALSE(dispatcher.handle({"main", "civora://localhost/", body.dump()}).ok);
    EXPECT_TRUE(nothing_done());
}

TEST_F(DispatchTest, RejectsWhenTheDesktopFails) {
    services.succeed = false;
    // A desktop that returns false makes the command fail.
    EXPECT_FALSE(send("plugin:notification|notify", {{"options", {{"title", "t"}}}}).ok);
    EXPECT_FALSE(send("plugin:opener|open_url", {{"url", "https://example.org/"}}).ok);

    // Thrown inside the work of a command: still an answer, never an exception on the worker.
    services.succeed = true;
    services.fail_with_exception = true;
    // Both start as ok, so the false checks below prove the answers were replaced.
    CommandResult notified{true, {}};
    CommandResult opened{true, {}};
    EXPECT_NO_THROW(notified = send("plugin:notification|notify", {{"options", {{"title", "t"}}}}));
    EXPECT_NO_THROW(opened = send("plugin:opener|open_url", {{"url", "https://example.org/"}}));
    // The dispatcher catches the exceptions and turns them into failed answers.
    EXPECT_FALSE(notified.ok);
    EXPECT_FALSE(opened.ok);
}

}  // namespace
}  // namespace civora
