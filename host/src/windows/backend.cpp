// The Windows backend's parts: a Win32 window with a WebView2 web view, and the desktop's toasts
// and URL handlers.

#include <shobjidl.h>
#include <windows.h>

#include "core/platform.hpp"
#include "windows/desktop_services.hpp"
#include "windows/text.hpp"
#include "windows/win32_shell.hpp"

namespace civora {

Backend make_backend(const AppConfig& config, const FileTable&, std::string) {
    // WebView2 wants its thread in a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        throw StartupError("COM could not be initialised (" + windows_host::hresult_text(com) +
                           ")");
    }
    // The program's windows and toasts are grouped under its identifier, which the Start menu
    // shortcut carries too.
    SetCurrentProcessExplicitAppUserModelID(windows_host::widen(config.identifier).c_str());
    return {std::make_unique<windows_host::WindowsDesktopServices>(),
            std::make_unique<windows_host::Win32Shell>()};
}

}  // namespace civora
