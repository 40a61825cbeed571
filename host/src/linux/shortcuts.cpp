#include "linux/shortcuts.hpp"

#include "linux/background_mode.hpp"

namespace civora::linux_host {

namespace {

gboolean close_window(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer) {
    gtk_window_close(GTK_WINDOW(window));
    return TRUE;
}

// Quitting is the application's, which may keep running once its window is closed.
gboolean quit(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer) {
    quit_program(GTK_WINDOW(window));
    return TRUE;
}

gboolean reload_page(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer view) {
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
    return TRUE;
}

void connect(GtkAccelGroup* group, guint key, GCallback callback, gpointer data) {
    gtk_accel_group_connect(group, key, GDK_CONTROL_MASK, GtkAccelFlags{},
                            g_cclosure_new(callback, data, nullptr));
}

}  // namespace

void add_shortcuts(GtkWindow* window, WebKitWebView* view, const AppConfig& config) {
    // The window's accelerators see a key before the web view does.
    GtkAccelGroup* group = gtk_accel_group_new();
    connect(group, GDK_KEY_q, G_CALLBACK(quit), nullptr);
    connect(group, GDK_KEY_w, G_CALLBACK(close_window), nullptr);
    if (config.reload_key) connect(group, GDK_KEY_r, G_CALLBACK(reload_page), view);
    gtk_window_add_accel_group(window, group);
    g_object_unref(group);
}

}  // namespace civora::linux_host
