#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "windows/com_ptr.hpp"
#include "windows/winrt_toasts.hpp"

namespace civora::windows_host {

// Windows' toasts under one AppUserModelID, through the Windows Runtime's notification manager.
// Any thread; the process keeps the multithreaded apartment for the threads that have none.
class Toasts {
  public:
    explicit Toasts(std::wstring app_id);
    ~Toasts();
    Toasts(const Toasts&) = delete;
    Toasts& operator=(const Toasts&) = delete;

    // Whether Windows shows this program's toasts: false where the notification manager does not
    // exist (Wine; a Windows without the service) and where the user turned them off.
    bool available() const;
    // Shows the toast that `xml` describes; a click hands its argument (the toast's launch
    // argument, or the button's) to `on_click`, on a thread of Windows' choosing.
    bool show(const std::wstring& xml, std::function<void(const std::wstring&)> on_click);

  private:
    // Empty on failure, with `result` saying why.
    ComPtr<winrt::IToastNotifier> notifier(HRESULT& result) const;

    std::wstring app_id_;
    CO_MTA_USAGE_COOKIE apartment_ = nullptr;
    // A toast reports its click only while its object lives: the latest are kept, with the
    // registration of their click handler.
    std::mutex shown_mutex_;
    std::deque<std::pair<ComPtr<winrt::IToastNotification>, EventRegistrationToken>> shown_;
};

}  // namespace civora::windows_host
