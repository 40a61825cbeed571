// The desktop program: one window showing the page, which it serves from the files stored
// inside the program and to which it lends four commands.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge_script.hpp"
#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/file_table.hpp"
#include "core/permissions.hpp"
#include "core/shell.hpp"
#include "linux/desktop_services.hpp"
#include "linux/gtk_shell.hpp"

namespace {

// The build kind (CIVORA_BUILD_KIND) decides the configuration.
civora::AppConfig build_config() {
#if defined(CIVORA_DEVELOPMENT)
    return civora::development_config();
#elif defined(CIVORA_TEST_BUILD)
    return civora::test_config();
#elif defined(CIVORA_DEMO_BUILD)
    return civora::demo_config();
#else
    return civora::release_config();
#endif
}

civora::AppConfig app_config() {
    civora::AppConfig config = build_config();
#ifdef CIVORA_FIXTURE_QUERY_VARIABLE
    // The desktop tests' fixture page learns from its address what to exercise and where their
    // foreign site listens.
    if (const char* query = std::getenv(CIVORA_FIXTURE_QUERY_VARIABLE)) {
        config.page_url += std::string("?") + query;
    }
#endif
    return config;
}

// WebKit opens its inspector to whoever reaches the address these variables name, which would
// let another program read and drive the page. Taken out before WebKit starts, and so before its
// helper programs inherit them.
void forget_inspector_variables() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("WEBKIT_INSPECTOR")) continue;
        names.emplace_back(text.substr(0, text.find('=')));
    }
    for (const std::string& name : names) unsetenv(name.c_str());
}

bool requests_logged() {
    const char* value = std::getenv("CIVORA_LOG_REQUESTS");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

int main() {
    try {
        const civora::AppConfig config = app_config();
        if (!config.inspector_from_environment) forget_inspector_variables();
        const civora::FileTable files(civora::civora_stored_files());
        const civora::FileTable icons(civora::civora_stored_icons());
        // The notification service and the URL opener come before the page: it may use them as
        // soon as it runs.
        civora::linux_host::LinuxDesktopServices services(config, icons);
        const std::string secret = civora::make_secret();
        const civora::CommandDispatcher dispatcher(civora::PermissionSet::for_app(config), services,
                                                   secret);
        const civora::AppContext context{config,           files,    icons,
                                         dispatcher,       services, civora::bridge_script(secret),
                                         requests_logged()};

        civora::linux_host::GtkShell shell(CIVORA_WEBKIT_HELPER_DIR);
        return shell.run(context);
    } catch (const std::exception& error) {
        std::cerr << "the app failed to start: " << error.what() << std::endl;
        return 1;
    }
}
