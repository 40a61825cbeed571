#pragma once

#include <memory>
#include <string>

#include "core/shell.hpp"
#include "windows/app_window.hpp"
#include "windows/background_work.hpp"
#include "windows/com_ptr.hpp"
#include "windows/command_channel.hpp"
#include "windows/navigation_guard.hpp"
#include "windows/stored_pages.hpp"
#include "windows/toast_opening.hpp"
#include "windows/webview2.hpp"
#include "windows/webview2_loader.hpp"

namespace civora::windows_host {

// The web view in the window: made asynchronously once the loop runs, then given the stored
// files, the page's scripts, the command channel and the navigation guard before it loads the
// page. A failure on the way closes the window and is kept, for the program to report.
class WebViewHost {
  public:
    WebViewHost(const AppContext& context, AppWindow& window);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void start(const WebView2Loader& loader, const std::wstring& user_data_folder);
    // After the loop: waits for the commands still running, then lets the web view go.
    void stop();
    // Why the web view could not be made; empty when it was.
    const std::string& failure() const { return failure_; }

  private:
    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
    // Each step of the set-up, in order; the first failure's HRESULT.
    HRESULT set_up_view();
    void fail(const std::string& step, HRESULT result);

    const AppContext& context_;
    AppWindow& window_;
    BackgroundWork work_;
    StoredPages pages_;
    CommandChannel channel_;
    NavigationGuard guard_;
    ToastOpening opening_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::string failure_;
};

}  // namespace civora::windows_host
