#pragma once

#include <windows.h>

#include <string>

namespace civora::windows_host {

// One copy of the program per user session, as on Linux: a second start shows the running
// copy's window instead of opening another, which would poll the same authorities again.
class SingleInstance {
  public:
    // `identifier` names the session's lock; the first copy holds it until it ends.
    explicit SingleInstance(const std::wstring& identifier);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool first() const { return first_; }
    // Brings the running copy's window (of `window_class`) forward, restored if minimised; false
    // when it has none to show, as while it tells that the runtime is missing.
    static bool show_running_copy(const wchar_t* window_class);

  private:
    HANDLE lock_ = nullptr;
    bool first_ = true;
};

}  // namespace civora::windows_host
