#pragma once

#include <string>

#include "core/shell.hpp"

namespace civora::linux_host {

// The Linux backend: a GTK window holding a WebKitGTK web view.
class GtkShell final : public Shell {
  public:
    // `webkit_helper_dir` holds the web view's helper programs, which must be installed.
    explicit GtkShell(std::string webkit_helper_dir)
        : webkit_helper_dir_(std::move(webkit_helper_dir)) {}

    int run(const AppContext& context) override;

  private:
    std::string webkit_helper_dir_;
};

}  // namespace civora::linux_host
