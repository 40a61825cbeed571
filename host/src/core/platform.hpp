#pragma once

#include <memory>
#include <string>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/file_table.hpp"
#include "core/shell.hpp"

namespace civora {

// One platform's parts. Each backend's folder defines make_backend, and the build links the one
// backend of the system it builds for.
struct Backend {
    std::unique_ptr<DesktopServices> services;
    std::unique_ptr<Shell> shell;
};

// Readies the process for the platform's web view, then makes the backend's parts. The web view's
// runtime is expected in `web_runtime_dir`, which the shell checks before it starts.
Backend make_backend(const AppConfig& config, const FileTable& icons, std::string web_runtime_dir);

}  // namespace civora
