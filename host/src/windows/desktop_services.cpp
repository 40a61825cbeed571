#include "windows/desktop_services.hpp"

#include <windows.h>
// The shell's header builds on windows.h.
#include <shellapi.h>

#include "core/origin.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

// This program shows no toasts yet: the page hears that Windows refuses notifications and says
// so to the user, rather than believing alerts were shown.
bool WindowsDesktopServices::notifications_available() { return false; }

bool WindowsDesktopServices::show_notification(const std::string&, const std::string&,
                                               const std::string&, Urgency) {
    return false;
}

bool WindowsDesktopServices::open_url(const std::string& url) {
    if (!is_openable_url(url)) return false;
    // Called off the window's thread: the shell's handlers may use COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring target = widen(url);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    return result > 32;
}

}  // namespace civora::windows_host
