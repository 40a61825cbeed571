// The desktop program: one window showing the page, which it serves from the files stored
// inside the program and to which it lends four commands. The build links the backend of the
// system it builds for.

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "core/bridge_script.hpp"
#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/file_table.hpp"
#include "core/permissions.hpp"
#include "core/platform.hpp"
#include "core/shell.hpp"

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

bool requests_logged() {
    const char* value = std::getenv("CIVORA_LOG_REQUESTS");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const civora::AppConfig config = app_config();
        const civora::FileTable files(civora::civora_stored_files());
        const civora::FileTable icons(civora::civora_stored_icons());
        // The notification service and the URL opener come before the page: it may use them as
        // soon as it runs.
        const civora::Backend backend = civora::make_backend(config, icons, CIVORA_WEB_RUNTIME_DIR);
        const std::string secret = civora::make_secret();
        const civora::CommandDispatcher dispatcher(civora::PermissionSet::for_app(config),
                                                   *backend.services, secret);
        const civora::AppContext context{config,
                                         files,
                                         icons,
                                         dispatcher,
                                         *backend.services,
                                         secret,
                                         requests_logged(),
                                         {argv, static_cast<std::size_t>(argc)}};
        return backend.shell->run(context);
    } catch (const std::exception& error) {
        std::cerr << "the app failed to start: " << error.what() << std::endl;
        return 1;
    }
}
