#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "core/background_choice.hpp"
#include "core/config.hpp"

namespace civora::linux_host {

// The program's life once its window is shown: closing the window (its close button, Ctrl+W)
// quits, or, once the user accepted alerts and agreed to it, only hides the window while the
// page goes on polling and notifying; the first such close asks. Launching the program again
// shows the window; Ctrl+Q and the end of the session quit. Started with --background, the
// program runs hidden from the start. The user's answer is kept in the per-user config folder,
// and the application action "background-settings" (offered in the page's context menu) lets
// them change it, and whether the session starts the program.
class BackgroundMode {
  public:
    // Takes over the application's activation and the window's close; both must outlive `this`.
    // Connected before the application runs, so that it sees the --background option.
    BackgroundMode(GtkApplication* app, GtkWindow* window, WebKitWebView* view,
                   const AppConfig& config);
    ~BackgroundMode();
    BackgroundMode(const BackgroundMode&) = delete;
    BackgroundMode& operator=(const BackgroundMode&) = delete;

    // The page was allowed to notify, or notified: kept once, for the next close.
    void alerts_accepted();
    // Ends the program whatever was chosen: its window and the page go.
    void quit();

  private:
    static gint on_local_options(GApplication*, GVariantDict* options, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_quit_action(GSimpleAction*, GVariant*, gpointer self);
    static void on_settings_action(GSimpleAction*, GVariant*, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult*, gpointer self);
    static void on_question_answered(GtkDialog* dialog, gint response, gpointer self);
    static void on_settings_answered(GtkDialog* dialog, gint response, gpointer self);
    static void on_dialog_destroyed(GtkWidget* dialog, gpointer self);

    void ask();
    void open_settings();
    // Keeps `choice`, and adds or removes the session's start to match.
    void keep(const BackgroundChoice& choice);
    GtkWidget* dialog(const char* heading, const char* text);
    void forget_dialog();

    GtkApplication* app_;
    GtkWindow* window_;
    const AppConfig& config_;
    std::filesystem::path choice_file_;
    std::filesystem::path autostart_file_;
    BackgroundChoice choice_;
    bool start_hidden_ = false;
    bool quitting_ = false;
    GtkWidget* open_dialog_ = nullptr;
    gulong local_options_handler_ = 0;
    gulong activate_handler_ = 0;
};

// Quits the program that `window` belongs to, as Ctrl+Q does; a window of no application is only
// closed.
void quit_program(GtkWindow* window);

// WebKit slows a hidden page's timers down past their interval (a 5 s timer fires every 6 s
// after half a minute hidden); polling would then drift later and later while the window is
// closed. This view's timers keep their interval.
void keep_timers_when_hidden(WebKitWebView* view);

}  // namespace civora::linux_host
