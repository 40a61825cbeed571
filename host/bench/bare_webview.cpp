// The baseline for the benchmarks: a bare GTK window with a WebKitGTK web view showing an empty
// page, sized like the host's window. Its page puts the time of its first frame, and that of its
// navigation's start, in the title, which becomes the window's title.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kProbe =
    "addEventListener('DOMContentLoaded', () => { const loaded = performance.now();"
    "  requestAnimationFrame(() => setTimeout(() => {"
    "    document.title = ['painted', Date.now(), performance.timeOrigin, loaded].join(':');"
    "  })); });";

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    if (title != nullptr && *title != '\0') gtk_window_set_title(GTK_WINDOW(window), title);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 720);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* probe =
        webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);

    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title></title>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
