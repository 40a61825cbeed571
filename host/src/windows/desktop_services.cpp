#include "windows/desktop_services.hpp"

#include <windows.h>
// The shell's header builds on windows.h.
#include <shellapi.h>

#include "core/origin.hpp"
#include "windows/text.hpp"
#include "windows/toast_xml.hpp"

namespace civora::windows_host {

WindowsDesktopServices::WindowsDesktopServices(const std::string& app_id)
    : toasts_(widen(app_id)) {}

// Where Windows shows no toasts, the page hears that Windows refuses notifications and says so
// to the user, rather than believing alerts were shown.
bool WindowsDesktopServices::notifications_available() { return toasts_.available(); }

bool WindowsDesktopServices::show_notification(const std::string& title, const std::string& body,
                                               const std::string& tag, Urgency urgency) {
    return toasts_.show(widen(toast_xml(title, body, tag, urgency)),
                        [this](const std::wstring& argument) { toast_clicked(narrow(argument)); });
}

void WindowsDesktopServices::set_open_handler(OpenHandler handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
}

void WindowsDesktopServices::toast_clicked(const std::string& argument) {
    OpenHandler handler;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
    }
    if (handler) handler(argument);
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
