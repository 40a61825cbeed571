#include "linux/window_memory.hpp"

#include <filesystem>
#include <iostream>
#include <string>

#include "core/window_size.hpp"
#include "linux/glib_ptr.hpp"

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
    const std::string text = saved_text(self->size);
    const std::string folder = self->file.parent_path().string();
    GError* raw_error = nullptr;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
        !g_file_set_contents(self->file.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                             &raw_error)) {
        GErrorPtr error(raw_error);
        std::cerr << "civora: the window size could not be kept in " << self->file << ": "
                  << (error ? error->message : "cannot create the folder") << '\n';
    }
}

void free_memory(gpointer memory, GClosure*) { delete static_cast<Memory*>(memory); }

}  // namespace

void remember_window_size(GtkWindow* window, const AppConfig& config) {
    auto file =
        std::filesystem::path(g_get_user_state_dir()) / std::string(config.identifier) / "window";
    gchar* raw_text = nullptr;
    gsize length = 0;
    std::string saved;
    if (g_file_get_contents(file.c_str(), &raw_text, &length, nullptr)) {
        GCharPtr text(raw_text);
        saved.assign(text.get(), length);
    }
    const WindowSize size = restored_size(saved, config.window);
    gtk_window_set_default_size(window, size.width, size.height);
    if (size.maximized) gtk_window_maximize(window);

    auto* memory = new Memory{std::move(file), size};
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), memory);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), memory);
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), memory, free_memory,
                          GConnectFlags{});
}

}  // namespace civora::linux_host
