// The Linux backend's parts: a GTK window with a WebKitGTK web view, and the freedesktop
// notification service and URL opener.

#include <unistd.h>

#include <string_view>
#include <vector>

#include "core/platform.hpp"
#include "linux/desktop_services.hpp"
#include "linux/gtk_shell.hpp"

namespace civora {

namespace {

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

}  // namespace

Backend make_backend(const AppConfig& config, const FileTable& icons, std::string web_runtime_dir) {
    if (!config.inspector_from_environment) forget_inspector_variables();
    return {std::make_unique<linux_host::LinuxDesktopServices>(config, icons),
            std::make_unique<linux_host::GtkShell>(std::move(web_runtime_dir))};
}

}  // namespace civora
