#include "windows/single_instance.hpp"

#include "windows/app_window.hpp"

namespace civora::windows_host {

SingleInstance::SingleInstance(const std::wstring& identifier) {
    // Local\: per session, so that another user's copy on the same machine is not this one's.
    const std::wstring name = L"Local\\" + identifier;
    lock_ = CreateMutexW(nullptr, FALSE, name.c_str());
    first_ = lock_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
    if (lock_ != nullptr) CloseHandle(lock_);
}

bool SingleInstance::show_running_copy(const wchar_t* window_class) {
    HWND window = FindWindowW(window_class, nullptr);
    if (window == nullptr) return false;
    bring_forward(window);
    return true;
}

}  // namespace civora::windows_host
