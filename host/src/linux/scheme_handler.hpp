#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "core/file_table.hpp"

namespace civora::linux_host {

// Serves the app's origin (civora://localhost/) from the stored file table, as a secure,
// CORS-enabled scheme so that the page is a secure context.
class SchemeHandler {
  public:
    SchemeHandler(const FileTable& files, std::string app_origin, bool log_requests)
        : files_(files), app_origin_(std::move(app_origin)), log_requests_(log_requests) {}

    // `this` must outlive the context.
    void register_on(WebKitWebContext* context);

  private:
    static void on_request(WebKitURISchemeRequest* request, gpointer self);
    void answer(WebKitURISchemeRequest* request) const;

    const FileTable& files_;
    std::string app_origin_;
    bool log_requests_;
};

}  // namespace civora::linux_host
