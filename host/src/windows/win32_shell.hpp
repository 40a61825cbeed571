#pragma once

#include "core/shell.hpp"

namespace civora::windows_host {

// The window "main" with a WebView2 web view filling it, on the thread that runs the program.
class Win32Shell final : public Shell {
  public:
    int run(const AppContext& context) override;
};

// Tells the user, in a dialog, that the WebView2 runtime must be installed and where it is had.
void tell_runtime_missing(const AppConfig& config);

}  // namespace civora::windows_host
