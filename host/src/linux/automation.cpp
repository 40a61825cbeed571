#include "linux/automation.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

#include "linux/background_mode.hpp"

namespace civora::linux_host {

namespace {

struct Automation {
    WebKitWebView* view;
    std::string name;
};

// The session asks for a browsing context; the only one there is is the window "main".
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer automation) {
    return static_cast<Automation*>(automation)->view;
}

// Ending the session closes its browsing context: the program quits as its user quits it (a
// closed window may only hide it), so that it stops the way it does for them.
void on_close(WebKitWebView* view, gpointer) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(window)) quit_program(GTK_WINDOW(window));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer automation) {
    auto* self = static_cast<Automation*>(automation);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
}

void free_automation(gpointer automation, GClosure*) {
    delete static_cast<Automation*>(automation);
}

// WebKitWebDriver starts the program it is to drive with this variable, the address at which
// WebKit is to open its inspector to the driver. Read before main runs: a release program takes
// WebKit's inspector variables out of its environment as soon as it starts.
const bool started_for_automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;

}  // namespace

void accept_automation(WebKitWebContext* context, WebKitWebView* view, const AppConfig& config) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    auto* automation = new Automation{view, std::string(config.program_name)};
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
                          automation, free_automation, GConnectFlags{});
    g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
}

void refuse_automation(const AppConfig& config) {
    // The web context never allows automation: whoever started the program to drive it waits in
    // vain, and is told why here.
    if (started_for_automation) {
        std::cerr << config.program_name
                  << ": automation refused: this build cannot be driven by WebDriver" << std::endl;
    }
}

}  // namespace civora::linux_host
