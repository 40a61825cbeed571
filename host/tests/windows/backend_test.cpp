// The Windows backend's handlers, given what WebView2 would give them (test doubles of its
// interfaces), with the real core behind them.

#include <gtest/gtest.h>
#include <windows.h>
// The shell's headers build on windows.h.
#include <objbase.h>
#include <propkey.h>
#include <propsys.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/file_table.hpp"
#include "fake_webview2.hpp"
#include "windows/command_channel.hpp"
#include "windows/desktop_services.hpp"
#include "windows/navigation_guard.hpp"
#include "windows/start_menu_shortcut.hpp"
#include "windows/stored_pages.hpp"
#include "windows/text.hpp"
#include "windows/toast_opening.hpp"
#include "windows/toast_xml.hpp"

namespace civora {
// The test fixture's pages, stored as the program stores its own.
std::span<const StoredFile> civora_fixture_files();
}  // namespace civora

namespace civora::windows_host {
namespace {

using namespace testing;
using nlohmann::json;
using std::chrono::seconds;

// A fixed secret handed to the dispatchers below. posted() puts it into each message unless a test
// passes another.
constexpr std::string_view kSecret = "00112233445566778899aabbccddeeff";

// The path starts with a slash, as the stored keys do. The file is read as raw bytes into a string
// so it can be compared with a response body.
std::string fixture_file(const std::string& path) {
    std::ifstream file(std::string(CIVORA_FIXTURE_DIR) + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The window's thread, as the test runs it: tasks wait until the test takes them.
class TestWindowThread final : public WindowThread {
  public:
    // Queues the task instead of running it, and wakes a waiting run_next. Tasks posted from any
    // thread thus run only on the test's thread, in posting order, one per run_next call.
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_all();
    }
    // Runs the next task posted, waiting for it as long as a loaded machine may need.
    bool run_next() {
        std::unique_lock lock(mutex_);
        // Gives up after 60 seconds and returns false, so a task that is never posted fails an
        // expectation instead of hanging the test.
        if (!posted_.wait_for(lock, seconds(60), [this] { return !tasks_.empty(); })) return false;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The lock is released before the task runs, so a task that posts another task does not
        // block on mutex_.
        lock.unlock();
        task();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// A DesktopServices double: it reports notifications as unavailable and refuses to show them, and
// each open_url only records the address. The record is kept under a lock because the guard opens
// addresses from background threads.
class RecordingServices final : public DesktopServices {
  public:
    bool show_notification(const std::string&, const std::string&, const std::string&,
                           Urgency) override {
        return false;
    }
    bool notifications_available() override { return false; }
    bool open_url(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    void set_open_handler(OpenHandler) override {}
    // Returns a copy taken under the lock, so the test can read it while background work may still
    // be recording.
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

// The https form of the app's origin, shared by the page server, the navigation guard and the
// sources given to the channel.
const std::string kOrigin = "https://civora.localhost";

TEST(StoredPages, ServesTheStoredFilesAtTheHttpsFormOfTheHostsScheme) {
    const FileTable files(civora_fixture_files());
    const StoredPages pages(files, kOrigin, false);
    // The filter covers only paths under this exact origin. answer still checks each URI itself,
    // as the lookalike-host row shows.
    EXPECT_EQ(pages.request_filter(), L"https://civora.localhost/*");
    struct Case {
        std::wstring uri;
        int status;
        std::wstring headers;
        std::string file;  // what the body holds, from the fixture's folder
    };
    // Query strings and fragments are dropped before the lookup, and percent escapes are decoded
    // into the stored key. The path is case-sensitive. A path that is unknown or on another host
    // gets 404 with no headers and an empty body. The content type follows the extension: .js is
    // text/javascript, .css is text/css and .txt is text/plain.
    const Case cases[] = {
        {L"https://civora.localhost/", 200, L"Content-Type: text/html", "/index.html"},
        {L"https://civora.localhost/index.html?alert=3#/site", 200, L"Content-Type: text/html",
         "/index.html"},
        {L"https://civora.localhost/assets/app.js", 200, L"Content-Type: text/javascript",
         "/assets/app.js"},
        {L"https://civora.localhost/assets/style.css", 200, L"Content-Type: text/css",
         "/assets/style.css"},
        {L"https://civora.localhost/assets/nested%20dir/data%20file.txt", 200,
         L"Content-Type: text/plain", "/assets/nested dir/data file.txt"},
        {L"https://civora.localhost/manifest.webmanifest", 404, L"", ""},
        {L"https://civora.localhost/ASSETS/app.js", 404, L"", ""},
        // Another host that a looser filter would let through.
        {L"https://civora.localhost.evil.example/index.html", 404, L"", ""},
    };
    for (const Case& c : cases) {
        // A fresh environment for each row, so status, headers and body come only from this
        // request.
        FakeEnvironment environment;
        FakeResourceRequestedArgs args(c.uri);
        ASSERT_EQ(pages.answer(&environment, &args), S_OK) << narrow(c.uri);
        // answer must both build the response through the environment and attach it to the args;
        // filling the environment alone would not reach the page.
        EXPECT_EQ(args.response, &environment.response) << narrow(c.uri);
        EXPECT_EQ(environment.status, c.status) << narrow(c.uri);
        EXPECT_EQ(environment.reason_phrase, c.status == 200 ? L"OK" : L"Not Found");
        EXPECT_EQ(environment.headers, c.headers) << narrow(c.uri);
        EXPECT_EQ(environment.body, c.file.empty() ? "" : fixture_file(c.file)) << narrow(c.uri);
    }
}

// Wires a dispatcher for the https form of the app page to a channel for window main. Each reply
// goes through the lambda, which parses it into replies. A reply arrives only once the test runs
// the task posted to window, as answer_to shows.
struct ChannelTest : ::testing::Test {
    TestWindowThread window;
    // Declared after window, which it refers to. Members are built in declaration order, so moving
    // it above window would hand it an object not yet built; the same holds for dispatcher after
    // services and channel after dispatcher and work.
    BackgroundWork work{window};
    RecordingServices services;
    CommandDispatcher dispatcher{PermissionSet::for_app(release_config(OriginForm::https_form)),
                                 services, std::string(kSecret)};
    std::vector<json> replies;
    CommandChannel channel{
        dispatcher, "main", work,
        [this](const std::wstring& text) { replies.push_back(json::parse(narrow(text))); }, false};

    // What the bridge posts: the message text under its request number.
    static std::wstring posted(int id, std::string_view command, const json& args,
                               std::string_view secret = kSecret) {
        // The inner body holds secret, command and args and is serialized into the text field. The
        // outer envelope adds the id the reply must carry back, and the whole is widened to
        // UTF-16, the form a WebView2 message takes.
        const json body = {{"secret", secret}, {"command", command}, {"args", args}};
        return widen(json{{"id", id}, {"text", body.dump()}}.dump());
    }
    json answer_to(const std::wstring& source, const std::wstring& message) {
        // source stands for the URL WebView2 reports for the sending frame, which the channel
        // checks alongside the secret in the message.
        FakeWebMessageArgs args(source, message);
        EXPECT_EQ(channel.receive(&args), S_OK);
        // receive must return before the work is done. Exactly one task must then come to the
        // window thread and produce exactly one reply.
        EXPECT_TRUE(window.run_next());
        EXPECT_EQ(replies.size(), 1U);
        // Returns null JSON when no reply came, so a failed expectation above does not lead to
        // back() on an empty vector.
        return replies.empty() ? json() : replies.back();
    }
};

TEST_F(ChannelTest, AnswersTheAppPageInTheTopFrameUnderTheRequestsNumber) {
    const json permission =
        answer_to(L"https://civora.localhost/index.html#/",
                  posted(7, "plugin:notification|request_permission", json::object()));
    // No toasts here: the answer the page turns into « Windows refuse les notifications… ».
    EXPECT_EQ(permission, (json{{"id", 7}, {"ok", true}, {"text", "\"denied\""}}));

    replies.clear();
    const json opened = answer_to(
        L"https://civora.localhost/",
        posted(8, "plugin:opener|open_url", json{{"url", "https://www.mairie-epinal.fr/"}}));
    // open_url replies ok with the JSON null as its text, and the dispatcher has passed the URL
    // unchanged to the services' open_url.
    EXPECT_EQ(opened, (json{{"id", 8}, {"ok", true}, {"text", "null"}}));
    EXPECT_EQ(services.opened(), std::vector<std::string>{"https://www.mairie-epinal.fr/"});
}

TEST_F(ChannelTest, RefusesAFramedSiteEvenWithTheSecret) {
    // The secret is right, but the source lies outside the app origin. The reply keeps the
    // request's id, ok is false, and nothing is opened.
    const json reply =
        answer_to(L"https://evil.example/",
                  posted(3, "plugin:opener|open_url", json{{"url", "https://evil.example/x"}}));
    EXPECT_EQ(reply["id"], 3);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(services.opened().empty());
}

TEST_F(ChannelTest, RefusesAMessageWithoutThisRunsSecret) {
    // The source is right, but the secret is another one. The reply is refused the same way and
    // nothing is opened.
    const json reply =
        answer_to(L"https://civora.localhost/",
                  posted(4, "plugin:opener|open_url", json{{"url", "https://evil.example/x"}},
                         "ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(services.opened().empty());
}

struct GuardTest : ::testing::Test {
    TestWindowThread window;
    BackgroundWork work{window};
    RecordingServices services;
    // The guard knows the app origin, and it hands outside addresses to services through work.
    NavigationGuard guard{kOrigin, services, work, false};

    // What went to the system's handler, in any order: each goes on a thread of its own.
    std::vector<std::string> opened() {
        // Waits up to 60 seconds for the background openings to finish before reading. Sorting
        // makes the comparison independent of which thread finished first.
        work.wait(std::chrono::milliseconds(60000));
        std::vector<std::string> urls = services.opened();
        std::sort(urls.begin(), urls.end());
        return urls;
    }
};

TEST_F(GuardTest, KeepsTheWindowOnTheAppAndSendsOutsideAddressesToTheSystemsHandler) {
    // FakeNavigationArgs takes the URL and whether the user started the navigation. A top-frame
    // navigation inside the app origin goes ahead.
    FakeNavigationArgs page(L"https://civora.localhost/index.html", false);
    guard.top_frame_navigation(&page);
    EXPECT_FALSE(page.cancelled);

    FakeNavigationArgs framed_site(L"https://www.mairie-epinal.fr/", false);
    // Inner frames may load outside sites; only the top frame is held to the app.
    guard.inner_frame_navigation(&framed_site);
    EXPECT_FALSE(framed_site.cancelled);

    FakeNavigationArgs leaving(L"https://www.mairie-epinal.fr/contact", true);
    // A user-started top-frame navigation elsewhere is cancelled, and its address is opened by the
    // system instead.
    guard.top_frame_navigation(&leaving);
    EXPECT_TRUE(leaving.cancelled);

    FakeNavigationArgs script(L"file:///C:/Windows/win.ini", false);
    // A file URL with no gesture is cancelled and is not opened; the final list holds no file
    // address.
    guard.top_frame_navigation(&script);
    EXPECT_TRUE(script.cancelled);

    FakeNewWindowArgs asked(L"https://demarches.epinal.fr/", true);
    // Both new-window requests are marked handled, so WebView2 opens no window of its own. Only
    // the user-started one reaches the system handler, and the popup is dropped.
    guard.new_window(&asked);
    EXPECT_TRUE(asked.handled);
    FakeNewWindowArgs popup(L"https://pub.example/", false);
    guard.new_window(&popup);
    EXPECT_TRUE(popup.handled);

    EXPECT_EQ(opened(), (std::vector<std::string>{"https://demarches.epinal.fr/",
                                                  "https://www.mairie-epinal.fr/contact"}));
}

TEST_F(GuardTest, SendsOnlyADownloadThatAClickAskedForToTheBrowser) {
    FakeDownloadArgs unasked(L"https://evil.example/file.exe");
    // A download with no earlier gesture for its address is cancelled and marked handled, and
    // nothing is opened.
    guard.download(&unasked);
    EXPECT_TRUE(unasked.cancelled);
    EXPECT_TRUE(unasked.handled);
    EXPECT_TRUE(opened().empty());

    // The user-started frame navigation records a gesture for this address. The download that
    // follows is cancelled in the window and sent to the system handler instead.
    FakeNavigationArgs click(L"https://www.mairie-epinal.fr/bulletin.pdf", true);
    guard.inner_frame_navigation(&click);
    FakeDownloadArgs asked(L"https://www.mairie-epinal.fr/bulletin.pdf");
    guard.download(&asked);
    EXPECT_TRUE(asked.cancelled);
    EXPECT_EQ(opened(), std::vector<std::string>{"https://www.mairie-epinal.fr/bulletin.pdf"});
    // The gesture is spent: the same address downloaded again without one goes nowhere.
    EXPECT_TRUE(window.run_next());
    FakeDownloadArgs again(L"https://www.mairie-epinal.fr/bulletin.pdf");
    guard.download(&again);
    EXPECT_TRUE(again.cancelled);
    // Still one: the repeated download opened nothing new.
    EXPECT_EQ(opened().size(), 1U);
}

TEST(ToastXml, WritesHostileTextsAsTextAndTheUrgencyAsWindowsShowsIt) {
    struct Case {
        std::string title;
        std::string body;
        std::string launch;
        Urgency urgency;
        std::string xml;
    };
    // toast_xml turns ampersand, angle brackets and both kinds of quote into entities, in the text
    // and in the launch attribute alike. The critical case adds scenario reminder and an Afficher
    // action that carries the launch argument. The low case adds silent audio, and the normal case
    // adds neither. An empty body leaves out the second text element.
    const Case cases[] = {
        {"Coupure d'eau", "Rue de la Gare, 8 h – 12 h", "epinal", Urgency::normal,
         "<toast launch=\"epinal\"><visual><binding template=\"ToastGeneric\">"
         "<text>Coupure d&apos;eau</text><text>Rue de la Gare, 8 h – 12 h</text>"
         "</binding></visual></toast>"},
        // Markup, entities and quotes stay text; the launch argument cannot leave its attribute.
        {"<b>Alerte</b> & \"crue\"", "</text></binding><image src=\"file:///C:/x\"/>",
         "a\" scenario=\"alarm", Urgency::normal,
         "<toast launch=\"a&quot; scenario=&quot;alarm\"><visual><binding "
         "template=\"ToastGeneric\"><text>&lt;b&gt;Alerte&lt;/b&gt; &amp; &quot;crue&quot;</text>"
         "<text>&lt;/text&gt;&lt;/binding&gt;&lt;image src=&quot;file:///C:/x&quot;/&gt;</text>"
         "</binding></visual></toast>"},
        // Control characters, which XML cannot carry, become U+FFFD; line ends stay.
        {std::string("Crue\x01\x1b", 6), "ligne 1\r\nligne 2\tfin", "", Urgency::normal,
         "<toast launch=\"\"><visual><binding template=\"ToastGeneric\"><text>Crue\xEF\xBF\xBD"
         "\xEF\xBF\xBD</text><text>ligne 1\r\nligne 2\tfin</text></binding></visual></toast>"},
        // Urgent: stays until the user acts, which Windows allows only with a button.
        {"Évacuation", "", "saint-die", Urgency::critical,
         "<toast launch=\"saint-die\" scenario=\"reminder\"><visual><binding "
         "template=\"ToastGeneric\"><text>Évacuation</text></binding></visual><actions><action "
         "content=\"Afficher\" arguments=\"saint-die\" activationType=\"foreground\"/></actions>"
         "</toast>"},
        {"Marché", "Samedi", "epinal", Urgency::low,
         "<toast launch=\"epinal\"><visual><binding template=\"ToastGeneric\"><text>Marché</text>"
         "<text>Samedi</text></binding></visual><audio silent=\"true\"/></toast>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toast_xml(c.title, c.body, c.launch, c.urgency), c.xml) << c.title;
    }
}

// Wine has no Windows.UI.Notifications, as a Windows without the notification service.
TEST(Toasts, WhereWindowsHasNoToastsThePageHearsThatNotificationsAreDenied) {
    // The string given is the AppUserModelID, the same one the shortcut test expects.
    WindowsDesktopServices services("fr.civora.desktop");
    EXPECT_FALSE(services.notifications_available());
    EXPECT_FALSE(services.show_notification("Crue", "Quai", "epinal", Urgency::critical));

    // The dispatcher turns that unavailability into answers the page can read. request_permission
    // gives the JSON string denied and is_permission_granted gives false, both with ok set.
    const CommandDispatcher dispatcher{
        PermissionSet::for_app(release_config(OriginForm::https_form)), services,
        std::string(kSecret)};
    const auto asked = [&](std::string_view command) {
        const std::string body =
            json{{"secret", kSecret}, {"command", command}, {"args", json::object()}}.dump();
        // handle takes the window label, the page URL and the raw message body.
        return dispatcher.handle({"main", "https://civora.localhost/", body});
    };
    const CommandResult requested = asked("plugin:notification|request_permission");
    EXPECT_TRUE(requested.ok);
    EXPECT_EQ(requested.text, "\"denied\"");
    const CommandResult granted = asked("plugin:notification|is_permission_granted");
    EXPECT_TRUE(granted.ok);
    EXPECT_EQ(granted.text, "false");
}

// ToastOpening gets three callbacks: bring the window forward, read the current page URL, and run
// a script in the page. The fixture counts the first, answers the second from page_url and records
// the scripts. A click reaches ToastOpening through services.toast_clicked and is acted on in a
// task on window.
struct ToastClickTest : ::testing::Test {
    TestWindowThread window;
    WindowsDesktopServices services{"fr.civora.desktop"};
    PermissionSet permissions = PermissionSet::for_app(release_config(OriginForm::https_form));
    int brought_forward = 0;
    std::string page_url = "https://civora.localhost/#/";
    std::vector<std::wstring> scripts;
    ToastOpening opening{services,
                         permissions,
                         "main",
                         window,
                         {[this] { ++brought_forward; }, [this] { return page_url; },
                          [this](const std::wstring& script) { scripts.push_back(script); }},
                         false};
};

TEST_F(ToastClickTest, TheLaunchArgumentTakesThePageToThatAuthoritysHome) {
    // The launch argument becomes the detail of a civora:notification-opened event dispatched in
    // the page, written as a JSON string literal.
    services.toast_clicked("saint-die");
    ASSERT_TRUE(window.run_next());
    EXPECT_EQ(brought_forward, 1);
    EXPECT_EQ(scripts, std::vector<std::wstring>{
                           L"window.dispatchEvent(new CustomEvent(\"civora:notification-opened\", "
                           L"{detail: \"saint-die\"}));"});
}

TEST_F(ToastClickTest, OnlyBringsTheWindowForwardWhenThereIsNoAppPageToTell) {
    // An empty launch argument brings the window forward but dispatches nothing.
    services.toast_clicked("");
    ASSERT_TRUE(window.run_next());
    // The window left the app for a page of its own: the tag is not that page's to have.
    page_url = "https://www.mairie-epinal.fr/";
    services.toast_clicked("epinal");
    ASSERT_TRUE(window.run_next());
    // Both clicks brought the window forward. Neither ran a script; the second did not because the
    // page was no longer the app's.
    EXPECT_EQ(brought_forward, 2);
    EXPECT_TRUE(scripts.empty());
}

// A shortcut written as the program writes it at each start, and read back through the shell.
struct StartMenuShortcutTest : ::testing::Test {
    std::filesystem::path link;
    const std::filesystem::path target = L"C:\\Programmes\\Civora\\civora.exe";
    ComPtr<IShellLinkW> shortcut;

    void SetUp() override {
        // COM must be set up on this thread before the shell link is created. TearDown balances
        // this with CoUninitialize once the link is released.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0U);
        // The shortcut goes into the temp folder, not the Start menu, and TearDown removes it.
        link = std::filesystem::path(temp) / L"Civora test.lnk";
        // Written twice: a start rewrites the shortcut of the one before.
        ASSERT_EQ(write_shortcut(link, L"C:\\Ancien\\civora.exe", L"fr.civora.ancien"), S_OK);
        ASSERT_EQ(write_shortcut(link, target, L"fr.civora.desktop"), S_OK);
        // A fresh shell link loaded from the file reads back what write_shortcut stored on disk,
        // not anything held in memory.
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(shortcut.put())),
                  S_OK);
        ASSERT_EQ(shortcut.query<IPersistFile>(IID_IPersistFile)->Load(link.c_str(), STGM_READ),
                  S_OK);
    }
    void TearDown() override {
        // The link is released before CoUninitialize so no COM object outlives the apartment.
        shortcut.reset();
        std::filesystem::remove(link);
        CoUninitialize();
    }
};

TEST_F(StartMenuShortcutTest, PointsAtTheProgramInItsFolder) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_EQ(shortcut->GetPath(path, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_EQ(std::wstring(path), target.wstring());
    wchar_t folder[MAX_PATH] = {};
    ASSERT_EQ(shortcut->GetWorkingDirectory(folder, MAX_PATH), S_OK);
    // The working folder is the target's parent folder.
    EXPECT_EQ(std::wstring(folder), L"C:\\Programmes\\Civora");
}

TEST_F(StartMenuShortcutTest, CarriesTheProgramsAppUserModelId) {
    const auto properties = shortcut.query<IPropertyStore>(IID_IPropertyStore);
    ASSERT_TRUE(properties);
    PROPVARIANT id{};
    const HRESULT read = properties->GetValue(PKEY_AppUserModel_ID, &id);
    // Wine 8's shortcuts accept properties but neither keep nor give them back.
    if (read == E_NOTIMPL) GTEST_SKIP() << "this Windows keeps no property of a shortcut";
    ASSERT_EQ(read, S_OK);
    ASSERT_EQ(id.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(id.pwszVal), L"fr.civora.desktop");
    // PropVariantClear frees the string the property store allocated for the value.
    PropVariantClear(&id);
}

}  // namespace
}  // namespace civora::windows_host
