#pragma once

#include <string>

#include "core/file_table.hpp"
#include "windows/webview2.hpp"

namespace civora::windows_host {

// Answers the web view's requests for the app's origin, the HTTPS form of the host's scheme,
// from the stored file table; WebView2 asks the network for nothing there.
class StoredPages {
  public:
    StoredPages(const FileTable& files, std::string app_origin, bool log_requests)
        : files_(files), app_origin_(std::move(app_origin)), log_requests_(log_requests) {}

    // The filter under which the web view hands these requests over.
    std::wstring request_filter() const;

    // One request: its response is set on `args`, made by `environment`.
    HRESULT answer(ICoreWebView2Environment* environment,
                   ICoreWebView2WebResourceRequestedEventArgs* args) const;

  private:
    const FileTable& files_;
    std::string app_origin_;
    bool log_requests_;
};

}  // namespace civora::windows_host
