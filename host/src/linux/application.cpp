#include "linux/application.hpp"

#include <iostream>
#include <string>

#include "core/background_choice.hpp"

namespace civora::linux_host {

namespace {

// A copy already runs: starting it hidden (as the session does) leaves it as it is, window shown
// or not, rather than bringing its window forward.
gint leave_running_copy(GApplication* app, GVariantDict* options, gpointer) {
    const std::string option(kBackgroundOption);
    if (g_application_get_is_remote(app) && g_variant_dict_contains(options, option.c_str())) {
        return 0;
    }
    return -1;
}

void add_options(GApplication* app) {
    const std::string option(kBackgroundOption);
    g_application_add_main_option(app, option.c_str(), 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Démarrer sans fenêtre, pour recevoir les alertes en "
                                  "arrière-plan",
                                  nullptr);
    g_signal_connect(app, "handle-local-options", G_CALLBACK(leave_running_copy), nullptr);
}

}  // namespace

GObjectPtr<GtkApplication> registered_application(const AppConfig& config) {
    const std::string identifier(config.identifier);
    auto app = take_ref(gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    add_options(G_APPLICATION(app.get()));
    GError* raw_error = nullptr;
    if (g_application_register(G_APPLICATION(app.get()), nullptr, &raw_error)) return app;
    // The bus refused the name: a second window is better than none.
    GErrorPtr error(raw_error);
    std::cerr << "civora: running without the single-instance rule: "
              << (error ? error->message : "?") << '\n';
    app = take_ref(gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    add_options(G_APPLICATION(app.get()));
    g_application_register(G_APPLICATION(app.get()), nullptr, nullptr);
    return app;
}

}  // namespace civora::linux_host
