/*
 * Starts the program's single window. The primary instance builds a GTK window holding a WebKit
 * web view, and a second launch only forwards its arguments to the primary and returns. Before
 * anything is built, the display and WebKit's helper programs are checked. A per-user web context,
 * the app scheme, the injected scripts, the command channel, the navigation guard and notification
 * routing are then wired to the view before the main loop runs. Those helpers live on this
 * function's stack and are registered by pointer, so they stay valid only while the loop runs, and
 * the signal sources are removed before they go away.
 */
#include "linux/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "core/bridge_script.hpp"
#include "linux/application.hpp"
#include "linux/automation.hpp"
#include "linux/background.hpp"
#include "linux/background_mode.hpp"
#include "linux/command_channel.hpp"
#include "linux/glib_ptr.hpp"
#include "linux/local_publisher.hpp"
#include "linux/navigation_guard.hpp"
#include "linux/opened_notifications.hpp"
#include "linux/painting.hpp"
#include "linux/scheme_handler.hpp"
#include "linux/shortcuts.hpp"
#include "linux/window_memory.hpp"

namespace civora::linux_host {

namespace {

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

// The executables that must exist in the helper folder before any WebKit call is made.
constexpr const char* kRuntimeHelpers[] = {"WebKitWebProcess", "WebKitNetworkProcess"};

// WebKit aborts the whole program when it cannot start its helpers, so look for them first.
std::string missing_runtime_part(const std::string& helper_dir) {
    // Returns the path of the first helper that is missing or not executable, or an empty string
    // when both pass. For example, with only the web process helper absent, the network process
    // helper's full path comes back.
    for (const char* helper : kRuntimeHelpers) {
        auto path = std::filesystem::path(helper_dir) / helper;
        if (!g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return path.string();
    }
    return {};
}

// Blocks on a modal dialog until the user closes it, so the reason is seen even when no terminal
// shows stderr. The caller throws only afterwards.
void tell_runtime_missing(const AppConfig& config) {
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
        "%s ne peut pas démarrer : le moteur d'affichage web WebKitGTK est absent.",
        std::string(config.product_name).c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "Installez le paquet « libwebkit2gtk-4.1-0 » avec le gestionnaire de logiciels de votre "
        "distribution (ou depuis https://webkitgtk.org/), puis relancez l'application.");
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(config.product_name).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Joins a base folder with the identifier, for example a base `<data>` and identifier `app` give
// `<data>/app`.
std::string per_user_folder(const gchar* base, const AppConfig& config) {
    return (std::filesystem::path(base) / std::string(config.identifier)).string();
}

// Decodes each stored image through a pixbuf loader and skips any that fails to decompress or
// parse. The list holds its own reference to each pixbuf, because the loader releases its own when
// it goes; the caller frees both.
GList* load_icons(const FileTable& icons) {
    GList* list = nullptr;
    for (const StoredFile& file : icons.files()) {
        auto png = decompress(file);
        if (!png) continue;
        auto loader = take_ref(gdk_pixbuf_loader_new());
        if (gdk_pixbuf_loader_write(loader.get(), png->data(), png->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
                list = g_list_append(list, g_object_ref(pixbuf));
            }
        } else {
            // A failed write still needs the loader closed before it is released.
            gdk_pixbuf_loader_close(loader.get(), nullptr);
        }
    }
    return list;
}

void set_icons(GtkWindow* window, const FileTable& icons) {
    // With no usable icon the window keeps GTK's default, and nothing is freed.
    GList* list = load_icons(icons);
    if (list == nullptr) return;
    gtk_window_set_default_icon_list(list);
    gtk_window_set_icon_list(window, list);
    // GTK keeps its own references to the images, so the list and this function's references are
    // dropped here.
    g_list_free_full(list, g_object_unref);
}

GtkWidget* make_window(const AppConfig& config) {
    const WindowConfig& w = config.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Thrown before the web view exists, so nothing else needs cleaning up.
    if (window == nullptr) throw StartupError("the window could not be created");
    gtk_window_set_title(GTK_WINDOW(window), std::string(w.title).c_str());
    remember_window_size(GTK_WINDOW(window), config);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    // Only the minimum size is a hint; the remembered size set above stays free to grow.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    return window;
}

// Ended from outside (SIGTERM at logout, SIGINT in a terminal), the program quits as Ctrl+Q
// quits, shown or not, so the web view shuts down as it does for the user.
gboolean on_stop_signal(gpointer mode) {
    // The source is kept alive because it is removed explicitly after the main loop ends, just
    // before `mode` goes out of scope.
    static_cast<BackgroundMode*>(mode)->quit();
    return G_SOURCE_CONTINUE;
}

int run_application(GtkApplication* app, const AppContext& context) {
    // For a remote instance this forwards the arguments to the primary instance and returns; for
    // the primary it runs the main loop until the application quits.
    return g_application_run(G_APPLICATION(app), static_cast<int>(context.arguments.size()),
                             context.arguments.data());
}

}  // namespace

int GtkShell::run(const AppContext& context) {
    const AppConfig& config = context.config;
    g_set_prgname(std::string(config.identifier).c_str());
    g_set_application_name(std::string(config.product_name).c_str());
    // Fails when no display can be opened; the message adds a hint when DISPLAY is unset.
    if (!gtk_init_check(nullptr, nullptr)) {
        throw StartupError("cannot open the display" +
                           std::string(g_getenv("DISPLAY") ? " " : " (DISPLAY is not set)"));
    }
    auto app = registered_application(config);
    // A second launch neither checks WebKit nor builds a window: the running instance gets its
    // arguments, and this process exits with its status.
    if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
        return run_application(app.get(), context);
    }
    // Checked before any WebKit object exists, since WebKit would otherwise end the whole process
    // without a message.
    if (auto missing = missing_runtime_part(webkit_helper_dir_); !missing.empty()) {
        tell_runtime_missing(config);
        throw StartupError("the web view runtime (WebKitGTK) is missing: " + missing +
                           " not found");
    }
    // Must come before the web context and view, so that the setting is in the environment when
    // WebKit starts its web process.
    paint_with_cpu_without_gpu();

    // A fixed folder per user keeps the page's storage from one run to the next.
    const std::string data_dir = per_user_folder(g_get_user_data_dir(), config);
    const std::string cache_dir = per_user_folder(g_get_user_cache_dir(), config);
    // Both folders go to the data manager, so cookies, local storage and cache all land under the
    // identifier's folders.
    auto data_manager = take_ref(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    auto web_context =
        take_ref(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    if (!web_context) throw StartupError("the web view context could not be created");
    // Does nothing when no local publisher hosts are configured.
    trust_local_publisher(web_context.get(), config.local_publisher_hosts);

    SchemeHandler scheme(context.files, config.app_origin, context.log_requests);
    // The handler is built in every case but registered only when stored files are served; it must
    // outlive the web context that holds its pointer.
    if (config.serves_stored_files) scheme.register_on(web_context.get());

    auto content = take_ref(webkit_user_content_manager_new());
    const std::string allowed_pages = config.app_origin + "/*";
    const gchar* const allow_list[] = {allowed_pages.c_str(), nullptr};
    // The bridge carries the secret and goes only into the top frame, at document start, so it is
    // in place before the page's own scripts run.
    const std::string bridge = bridge_script(context.secret, CommandChannel::post_message_script());
    UserScriptPtr script(
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    // Unlike the bridge, the frame guard goes into every frame of an allowed page.
    const std::string guard_source(frame_guard_script());
    UserScriptPtr frame_guard(
        webkit_user_script_new(guard_source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), frame_guard.get());

    // Owned by the window from here on, so that destroying the window on failure frees both.
    GtkWidget* window = make_window(config);
    // The view shares the context and content manager built above, so the scheme, the certificates
    // and the scripts all apply to it.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
        content.get(), "is-controlled-by-automation", config.accepts_automation, nullptr));
    if (view == nullptr) {
        gtk_widget_destroy(window);
        throw StartupError("the web view could not be created");
    }
    // The window now owns the view; destroying the window below frees both.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    add_shortcuts(GTK_WINDOW(window), view, config);
    // Called once the view is in the window, before the page loads.
    keep_timers_when_hidden(view);

    CommandChannel channel(context.dispatcher, std::string(config.window.label),
                           context.log_requests);
    // Attach can fail; the window is destroyed first so the view goes with it before the error
    // leaves.
    if (!channel.attach(content.get(), view)) {
        gtk_widget_destroy(window);
        throw StartupError("the page's command channel could not be registered");
    }
    NavigationGuard guard(config.app_origin, context.services, context.log_requests);
    guard.attach(view);
    // Automation is either accepted on this context or explicitly refused, according to the
    // configuration.
    if (config.accepts_automation) {
        accept_automation(web_context.get(), view, config);
    } else {
        refuse_automation(config);
    }

    // Notification clicks are routed to this window and view, and the route ends when the window
    // is destroyed.
    route_opened_notifications(context.services, context.dispatcher.permissions(),
                               GTK_WINDOW(window), view, std::string(config.window.label),
                               context.log_requests);
    set_icons(GTK_WINDOW(window), context.icons);
    // The application runs for as long as its window does, shown or hidden.
    gtk_application_add_window(app.get(), GTK_WINDOW(window));
    BackgroundMode mode(app.get(), GTK_WINDOW(window), view, config);
    // Captures `mode` by reference, which holds because the channel and the mode both live until
    // this function returns.
    channel.on_page_notifies([&mode] { mode.alerts_accepted(); });
    // Both signals reach `mode` through the main loop rather than through an asynchronous signal
    // handler, so quitting runs on the UI thread.
    const guint term = g_unix_signal_add(SIGTERM, on_stop_signal, &mode);
    const guint interrupt = g_unix_signal_add(SIGINT, on_stop_signal, &mode);

    // The load is queued before the loop starts, so the page begins loading as soon as the loop
    // runs.
    webkit_web_view_load_uri(view, config.page_url.c_str());
    // The window itself is shown by the application's activation, unless it starts hidden.
    gtk_widget_show_all(GTK_WIDGET(view));
    const int status = run_application(app.get(), context);

    // Removing the signal sources before returning means no late signal reaches `mode` after it is
    // destroyed.
    g_source_remove(term);
    g_source_remove(interrupt);
    // A command still running would otherwise use the services while they are torn down.
    wait_for_background_work(5000);
    return status;
}

}  // namespace civora::linux_host
