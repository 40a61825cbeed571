#include "windows/desktop_services.hpp"

#include <roapi.h>
#include <shellapi.h>
#include <windows.h>
#include <winstring.h>

#include "core/origin.hpp"
#include "windows/com_ptr.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

namespace {

// Whether this Windows has the toast service at all: Windows before 10, a server core, and Wine
// have none to activate.
bool toast_service_present() {
    constexpr std::wstring_view kManager = L"Windows.UI.Notifications.ToastNotificationManager";
    HSTRING name = nullptr;
    if (FAILED(WindowsCreateString(kManager.data(), static_cast<UINT32>(kManager.size()), &name))) {
        return false;
    }
    ComPtr<IActivationFactory> factory;
    const HRESULT result = RoGetActivationFactory(name, __uuidof(IActivationFactory),
                                                  reinterpret_cast<void**>(factory.put()));
    WindowsDeleteString(name);
    return SUCCEEDED(result) && factory;
}

}  // namespace

WindowsDesktopServices::WindowsDesktopServices(const AppConfig& config)
    : identifier_(widen(config.identifier)) {}

bool WindowsDesktopServices::notifications_available() {
    // Toasts are not shown yet: the page hears that Windows refuses them, rather than that they
    // were shown. The service's absence is checked all the same, so that the answer stays right
    // once they are.
    return toast_service_present() && false;
}

bool WindowsDesktopServices::show_notification(const std::string&, const std::string&,
                                               const std::string&, Urgency) {
    return notifications_available();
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

void WindowsDesktopServices::set_open_handler(OpenHandler handler) {
    std::lock_guard lock(mutex_);
    open_handler_ = std::move(handler);
}

}  // namespace civora::windows_host
