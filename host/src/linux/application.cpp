#include "linux/application.hpp"

#include <iostream>
#include <string>

namespace civora::linux_host {

GObjectPtr<GtkApplication> registered_application(const AppConfig& config) {
    const std::string identifier(config.identifier);
    auto app = take_ref(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* raw_error = nullptr;
    if (g_application_register(G_APPLICATION(app.get()), nullptr, &raw_error)) return app;
    // The bus refused the name: a second window is better than none.
    GErrorPtr error(raw_error);
    std::cerr << "civora: running without the single-instance rule: "
              << (error ? error->message : "?") << '\n';
    app = take_ref(gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    g_application_register(G_APPLICATION(app.get()), nullptr, nullptr);
    return app;
}

}  // namespace civora::linux_host
