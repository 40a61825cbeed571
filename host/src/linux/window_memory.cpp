#include "linux/window_memory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The saved text, from a small regular file only: anything can be put in the user's state folder,
// and a FIFO there would hold the start for ever, a device or a huge file be read whole.
std::string read_saved(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size <= static_cast<off_t>(kMaxSavedText)) {
        // One byte more than allowed tells a file that grew since.
        text.resize(kMaxSavedText + 1);
        std::size_t length = 0;
        while (length < text.size()) {
            const ssize_t got = read(fd, text.data() + length, text.size() - length);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            length += static_cast<std::size_t>(got);
        }
        text.resize(length > kMaxSavedText ? 0 : length);
    }
    close(fd);
    return text;
}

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
    const WindowSize size = restored_size(read_saved(file), config.window, screen_area(window));
    gtk_window_set_default_size(window, size.width, size.height);
    if (size.maximized) gtk_window_maximize(window);

    auto* memory = new Memory{std::move(file), size};
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), memory);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), memory);
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), memory, free_memory,
                          GConnectFlags{});
}

}  // namespace civora::linux_host
