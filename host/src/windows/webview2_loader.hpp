#pragma once

#include <optional>
#include <string>

#include "windows/webview2.hpp"

namespace civora::windows_host {

// WebView2Loader.dll, which ships beside the program and finds the WebView2 runtime installed on
// the machine. Loaded at run time, so that a missing runtime, or a missing loader, is told to the
// user instead of Windows refusing to start the program.
class WebView2Loader {
  public:
    // Throws StartupError when the loader is not beside the program or is not one.
    WebView2Loader();
    ~WebView2Loader();
    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;

    // The installed runtime's version, or why there is none.
    struct Runtime {
        std::optional<std::string> version;
        std::string cause;
    };
    Runtime installed_runtime() const;

    HRESULT create_environment(
        const std::wstring& user_data_folder,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  private:
    using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using CreateFunction =
        HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    HMODULE module_ = nullptr;
    VersionFunction version_ = nullptr;
    CreateFunction create_ = nullptr;
};

// Where the program lives: its loader and nothing else is taken from there.
std::wstring program_folder();

}  // namespace civora::windows_host
