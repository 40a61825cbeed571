// The Windows backend's parts: a Win32 window with a WebView2 web view, and the desktop's toasts
// and URL handlers.

#include <shobjidl.h>
#include <windows.h>

#include <iostream>

#include "core/platform.hpp"
#include "windows/desktop_services.hpp"
#include "windows/start_menu_shortcut.hpp"
#include "windows/text.hpp"
#include "windows/win32_shell.hpp"

namespace civora {

namespace {

std::filesystem::path this_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

}  // namespace

Backend make_backend(const AppConfig& config, const FileTable&, std::string) {
    // WebView2 wants its thread in a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        throw StartupError("COM could not be initialised (" + windows_host::hresult_text(com) +
                           ")");
    }
    // The program's windows and toasts are grouped under its identifier, which the Start menu
    // shortcut carries too.
    const std::wstring app_id = windows_host::widen(config.identifier);
    SetCurrentProcessExplicitAppUserModelID(app_id.c_str());
    const auto shortcut = windows_host::start_menu_shortcut(config.product_name);
    const HRESULT written =
        shortcut.empty() ? E_FAIL : windows_host::write_shortcut(shortcut, this_program(), app_id);
    if (FAILED(written)) {
        std::cerr << "civora: no Start menu shortcut, so no toasts ("
                  << windows_host::hresult_text(written) << ")\n";
    }
    return {std::make_unique<windows_host::WindowsDesktopServices>(std::string(config.identifier)),
            std::make_unique<windows_host::Win32Shell>()};
}

}  // namespace civora
