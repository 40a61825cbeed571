#include "linux/window_memory.hpp"

#include <filesystem>
#include <string>

#include "core/window_size.hpp"
#include "linux/user_files.hpp"

namespace civora::linux_host {

namespace {

struct Memory {
    std::filesystem::path file;
    WindowSize size;
};

// Taken from the window system's own report rather than the next layout, which a close that
// follows at once would not wait for. While maximised the window keeps the size it will return
// to, which is the one to remember.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer memory) {
    auto* self = static_cast<Memory*>(memory);
    if (!gtk_window_is_maximized(GTK_WINDOW(widget))) {
        self->size.width = event->width;
        self->size.height = event->height;
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer memory) {
    static_cast<Memory*>(memory)->size.maximized =
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer memory) {
    auto* self = static_cast<Memory*>(memory);
    write_user_file(self->file, saved_text(self->size), "the window size");
}

void free_memory(gpointer memory, GClosure*) { delete static_cast<Memory*>(memory); }

// The work area of the monitor the window opens on, which the window manager has yet to choose:
// the primary one, else the first.
ScreenArea screen_area(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) return {kLargestWindow, kLargestWindow};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

}  // namespace

void remember_window_size(GtkWindow* window, const AppConfig& config) {
    auto file =
        std::filesystem::path(g_get_user_state_dir()) / std::string(config.identifier) / "window";
    const WindowSize size =
        restored_size(read_user_file(file, kMaxSavedText), config.window, screen_area(window));
    gtk_window_set_default_size(window, size.width, size.height);
    if (size.maximized) gtk_window_maximize(window);

    auto* memory = new Memory{std::move(file), size};
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), memory);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), memory);
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), memory, free_memory,
                          GConnectFlags{});
}

}  // namespace civora::linux_host
