#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace civora {

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
};

// Everything the host needs to know, fixed when the program is built.
struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view program_name;
    // The page the window opens, and the origin that alone may use the commands.
    std::string page_url;
    std::string app_origin;
    // When true, requests under app_origin are answered from the stored file table.
    bool serves_stored_files;
    WindowConfig window;
    // Whether Ctrl+R reloads the page: development builds, whose page changes under them.
    bool reload_key;
    // Hosts on which the certificate of the local publisher (the authorities' kit serving demo
    // sites on this machine) is accepted; empty in a release build, which trusts only the system.
    std::vector<std::string> local_publisher_hosts;
    // Whether WebDriver may drive the window (test builds only).
    bool accepts_automation;
    // Whether WebKit's inspector may be opened to other programs through the environment
    // (WEBKIT_INSPECTOR_SERVER, which WebDriver uses, and the like): development and test builds.
    bool inspector_from_environment;
};

inline constexpr std::string_view kAppScheme = "civora";
inline constexpr std::string_view kAppHost = "localhost";

// How a web view gives the stored pages an origin of their own, the same at every start. WebKitGTK
// takes the host's own scheme, registered as secure ("civora://localhost"); WebView2 serves only
// its HTTPS form, the scheme's name as a host under "localhost" ("https://civora.localhost"),
// which the web view never asks the network for.
enum class OriginForm { own_scheme, https_form };
#ifdef _WIN32
inline constexpr OriginForm kSystemOriginForm = OriginForm::https_form;
#else
inline constexpr OriginForm kSystemOriginForm = OriginForm::own_scheme;
#endif

// "scheme://host" of the stored pages in that form, without a trailing "/".
std::string app_origin(OriginForm form);

AppConfig release_config(OriginForm form = kSystemOriginForm);
// A development build shows the page of the local development server, with live reloading.
AppConfig development_config();
// A demo build is the release one reading the local publisher's sites over loopback.
AppConfig demo_config();
// A test build is the demo one that WebDriver can also drive.
AppConfig test_config();

}  // namespace civora
