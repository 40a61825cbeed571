/*
 * Decides what closing the main window does, asks once, keeps the answer in a small per-user file,
 * and makes the session start the program by writing or removing an autostart entry. The
 * constructor reads the stored choice and hooks the application's option parsing and activation,
 * the window's delete-event and the page's context menu; each static handler reaches the object
 * through its `self` pointer. A --background start sets start_hidden_ so that the first activation
 * shows nothing. At most one dialog is tracked in open_dialog_: dialog() destroys the previous
 * one, and the destroy signal clears the pointer, so a close or a relaunch brings the open dialog
 * forward instead of stacking another. quit() sets quitting_, after which any close goes through.
 */
#include "linux/background_mode.hpp"

#include <string>
#include <string_view>

#include "linux/autostart_entry.hpp"
#include "linux/glib_ptr.hpp"
#include "linux/user_files.hpp"

namespace civora::linux_host {

namespace {

using Answer = BackgroundChoice::Answer;

// The constructor registers these names as application actions; on_context_menu looks up the
// settings name and quit_program looks up the quit name, so all three must use the same constants.
constexpr const char* kQuitAction = "quit";
constexpr const char* kSettingsAction = "background-settings";
// Byte limit handed to read_user_file when the stored choice is read in the constructor.
constexpr std::size_t kMaxChoiceText = 4096;

constexpr const char* kDialogTitle = "Civora : alertes";
constexpr const char* kSettingsLabel = "Alertes quand la fenêtre est fermée…";
constexpr const char* kExplanation =
    "Civora peut rester ouvert en arrière-plan, sans fenêtre, pour vous prévenir des alertes des "
    "collectivités que vous suivez. Pour changer d'avis plus tard : clic droit dans la fenêtre, "
    "« Alertes quand la fenêtre est fermée… ». Ctrl+Q quitte complètement.";
constexpr const char* kWithSessionLabel = "_Démarrer aussi à l'ouverture de la session";

// GLib's per-user configuration directory; both the choice file and the autostart entry are placed
// under it.
std::filesystem::path config_folder() { return g_get_user_config_dir(); }

// The program as the session is to start it; after an upgrade replaced it, the running one reads
// as deleted, and the new one at the same place is meant.
std::string this_program() {
    // An unreadable link gives null and so an empty path. The kernel appends the 10-character
    // suffix " (deleted)" once the running binary was replaced, and cutting it leaves the path
    // where the new binary sits.
    GCharPtr link(g_file_read_link("/proc/self/exe", nullptr));
    std::string path = link ? link.get() : "";
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

// The label's underscore marks its access key. The button is shown on its own because the dialog
// is only presented, not shown with all its children.
GtkWidget* check_button(GtkBox* box, const char* label, bool active) {
    GtkWidget* button = gtk_check_button_new_with_mnemonic(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active ? TRUE : FALSE);
    gtk_box_pack_start(box, button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    return button;
}

// The button was stored on the dialog with g_object_set_data under `name`; a name that was never
// stored counts as unchecked.
bool checked(GtkDialog* dialog, const char* name) {
    auto* button = static_cast<GtkToggleButton*>(g_object_get_data(G_OBJECT(dialog), name));
    return button != nullptr && gtk_toggle_button_get_active(button);
}

// The session's start makes sense only for a program that stays.
void follow_stay(GtkToggleButton* stay, gpointer with_session) {
    // Called once to set the starting state and then on each toggle, so the session box is greyed
    // out whenever staying is unticked.
    gtk_widget_set_sensitive(GTK_WIDGET(with_session), gtk_toggle_button_get_active(stay));
}

}  // namespace

// choice_ is read from choice_file_ in this list, which works only because choice_file_ is
// declared before choice_ in the class.
BackgroundMode::BackgroundMode(GtkApplication* app, GtkWindow* window, WebKitWebView* view,
                               const AppConfig& config)
    : app_(app),
      window_(window),
      config_(config),
      choice_file_(config_folder() / std::string(config.identifier) / "background"),
      autostart_file_(config_folder() / "autostart" /
                      (std::string(config.identifier) + ".desktop")),
      choice_(read_background_choice(read_user_file(choice_file_, kMaxChoiceText))) {
    // The ids are kept so that the destructor can disconnect these two handlers from the
    // application.
    local_options_handler_ =
        g_signal_connect(app, "handle-local-options", G_CALLBACK(on_local_options), this);
    activate_handler_ = g_signal_connect(app, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);

    // Neither action takes a parameter or holds state; `this` is the user data of both callbacks.
    const GActionEntry actions[] = {
        {kQuitAction, on_quit_action, nullptr, nullptr, nullptr, {}},
        {kSettingsAction, on_settings_action, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app), actions, G_N_ELEMENTS(actions), this);
}

// Once the actions are removed, on_context_menu finds no settings action and adds nothing, and
// quit_program falls back to closing the window.
BackgroundMode::~BackgroundMode() {
    for (const char* action : {kQuitAction, kSettingsAction}) {
        g_action_map_remove_action(G_ACTION_MAP(app_), action);
    }
    g_signal_handler_disconnect(app_, local_options_handler_);
    g_signal_handler_disconnect(app_, activate_handler_);
    // The dialog's destroy handler still uses `this`, so the dialog has to go while the object is
    // alive.
    forget_dialog();
}

// Returning -1 lets GApplication go on with its usual handling; a value of 0 or more would end the
// program with that status.
gint BackgroundMode::on_local_options(GApplication*, GVariantDict* options, gpointer self) {
    const std::string option(kBackgroundOption);
    if (g_variant_dict_contains(options, option.c_str())) {
        static_cast<BackgroundMode*>(self)->start_hidden_ = true;
    }
    return -1;
}

void BackgroundMode::on_activate(GApplication*, gpointer self) {
    auto* mode = static_cast<BackgroundMode*>(self);
    // The start's own activation, when it is to stay hidden; any later one is a launch.
    if (mode->start_hidden_) {
        mode->start_hidden_ = false;
        return;
    }
    // A later activation, such as launching the program again, brings back the hidden window and
    // then any open dialog above it.
    gtk_window_present(mode->window_);
    if (mode->open_dialog_ != nullptr) gtk_window_present(GTK_WINDOW(mode->open_dialog_));
}

// TRUE stops the close and keeps the window; FALSE lets GTK destroy it, which ends the program.
// While a dialog is open, a second close only brings that dialog forward, so no answer is ever
// taken from a close.
gboolean BackgroundMode::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* mode = static_cast<BackgroundMode*>(self);
    if (mode->quitting_) return FALSE;
    if (mode->open_dialog_ != nullptr) {
        gtk_window_present(GTK_WINDOW(mode->open_dialog_));
        return TRUE;
    }
    switch (on_close(mode->choice_)) {
        case OnClose::quit:
            return FALSE;
        case OnClose::hide:
            gtk_widget_hide(GTK_WIDGET(mode->window_));
            return TRUE;
        case OnClose::ask:
            mode->ask();
            return TRUE;
    }
    // Reached only if on_close returns a value outside the three cases; the window then closes.
    return FALSE;
}

void BackgroundMode::on_quit_action(GSimpleAction*, GVariant*, gpointer self) {
    static_cast<BackgroundMode*>(self)->quit();
}

void BackgroundMode::on_settings_action(GSimpleAction*, GVariant*, gpointer self) {
    static_cast<BackgroundMode*>(self)->open_settings();
}

// Adds a separator and an item bound to the settings action. Returning FALSE lets WebKit go on and
// show the menu.
gboolean BackgroundMode::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                         WebKitHitTestResult*, gpointer self) {
    auto* mode = static_cast<BackgroundMode*>(self);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(mode->app_), kSettingsAction);
    if (action == nullptr) return FALSE;
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(action, kSettingsLabel, nullptr));
    return FALSE;
}

// The file is written only on the first acceptance; every later call returns before touching it.
void BackgroundMode::alerts_accepted() {
    if (choice_.alerts_accepted) return;
    choice_.alerts_accepted = true;
    write_user_file(choice_file_, background_choice_text(choice_), "that alerts were accepted");
}

// The quitting_ guard turns a repeated call into a no-op. Any dialog is destroyed before the
// window.
void BackgroundMode::quit() {
    if (quitting_) return;
    quitting_ = true;
    forget_dialog();
    // Removing the program's only window ends the application once its loop comes round.
    gtk_widget_destroy(GTK_WIDGET(window_));
}

// Each new dialog first replaces the previous one. The heading and text go through "%s" so that a
// percent sign in them is not read as a format. GTK_BUTTONS_NONE leaves the buttons to the caller.
GtkWidget* BackgroundMode::dialog(const char* heading, const char* text) {
    forget_dialog();
    GtkWidget* dialog =
        gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", heading);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), kDialogTitle);
    open_dialog_ = dialog;
    // However it goes (with its window among others), it is no longer open.
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), this);
    return dialog;
}

// The comparison clears the pointer only when the destroyed dialog is still the tracked one.
void BackgroundMode::on_dialog_destroyed(GtkWidget* dialog, gpointer self) {
    auto* mode = static_cast<BackgroundMode*>(self);
    if (mode->open_dialog_ == dialog) mode->open_dialog_ = nullptr;
}

// open_dialog_ is cleared by on_dialog_destroyed rather than here.
void BackgroundMode::forget_dialog() {
    if (open_dialog_ != nullptr) gtk_widget_destroy(open_dialog_);
}

// The session box starts unticked. YES is the default response, so Enter chooses to stay in the
// background.
void BackgroundMode::ask() {
    GtkWidget* question =
        dialog("Continuer à recevoir les alertes une fois la fenêtre fermée ?", kExplanation);
    auto* box = GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(question)));
    g_object_set_data(G_OBJECT(question), "with-session",
                      check_button(box, kWithSessionLabel, false));
    gtk_dialog_add_buttons(GTK_DIALOG(question), "_Quitter Civora", GTK_RESPONSE_NO,
                           "_Continuer en arrière-plan", GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_YES);
    g_signal_connect(question, "response", G_CALLBACK(on_question_answered), this);
    gtk_window_present(GTK_WINDOW(question));
}

void BackgroundMode::on_question_answered(GtkDialog* dialog, gint response, gpointer self) {
    auto* mode = static_cast<BackgroundMode*>(self);
    if (response != GTK_RESPONSE_YES && response != GTK_RESPONSE_NO) {
        // Dismissed without an answer: the window stays, and the next close asks again.
        mode->forget_dialog();
        return;
    }
    // The copy keeps alerts_accepted. The check box is read before forget_dialog destroys the
    // dialog; the other order would read no button and always give false.
    BackgroundChoice answered = mode->choice_;
    answered.answer = response == GTK_RESPONSE_YES ? Answer::stay : Answer::quit;
    answered.with_session = response == GTK_RESPONSE_YES && checked(dialog, "with-session");
    mode->forget_dialog();
    mode->keep(answered);
    if (response == GTK_RESPONSE_YES) {
        gtk_widget_hide(GTK_WIDGET(mode->window_));
    } else {
        mode->quit();
    }
}

// The check boxes start from the stored choice.
void BackgroundMode::open_settings() {
    GtkWidget* settings = dialog("Alertes quand la fenêtre est fermée", kExplanation);
    auto* box = GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(settings)));
    GtkWidget* stay =
        check_button(box, "_Continuer à recevoir les alertes une fois la fenêtre fermée",
                     choice_.answer == Answer::stay);
    GtkWidget* with_session = check_button(box, kWithSessionLabel, choice_.with_session);
    follow_stay(GTK_TOGGLE_BUTTON(stay), with_session);
    g_signal_connect(stay, "toggled", G_CALLBACK(follow_stay), with_session);
    g_object_set_data(G_OBJECT(settings), "stay", stay);
    g_object_set_data(G_OBJECT(settings), "with-session", with_session);
    gtk_dialog_add_buttons(GTK_DIALOG(settings), "_Annuler", GTK_RESPONSE_CANCEL, "_Enregistrer",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(settings), GTK_RESPONSE_ACCEPT);
    g_signal_connect(settings, "response", G_CALLBACK(on_settings_answered), this);
    gtk_window_present(GTK_WINDOW(settings));
}

// Any response other than ACCEPT (Cancel, Escape, closing the dialog) discards the edits.
void BackgroundMode::on_settings_answered(GtkDialog* dialog, gint response, gpointer self) {
    auto* mode = static_cast<BackgroundMode*>(self);
    if (response == GTK_RESPONSE_ACCEPT) {
        BackgroundChoice changed = mode->choice_;
        changed.answer = checked(dialog, "stay") ? Answer::stay : Answer::quit;
        // A greyed session box can still be ticked, so it counts only when staying is on. With
        // stay off and session ticked, the answer is quit, with_session is false, and keep removes
        // the autostart entry.
        changed.with_session = changed.answer == Answer::stay && checked(dialog, "with-session");
        mode->forget_dialog();
        mode->keep(changed);
        return;
    }
    mode->forget_dialog();
}

// The choice is written first, then the autostart entry is written or removed. The program's path
// is resolved again on each call.
void BackgroundMode::keep(const BackgroundChoice& choice) {
    choice_ = choice;
    write_user_file(choice_file_, background_choice_text(choice_),
                    "the choice about alerts with the window closed");
    if (choice_.with_session) {
        write_user_file(autostart_file_, autostart_entry(config_, this_program()),
                        "the start with the session");
    } else {
        remove_user_file(autostart_file_, "the start with the session");
    }
}

// While BackgroundMode holds the quit action, this goes through its quit(); otherwise
// gtk_window_close emits delete-event like the close button.
void quit_program(GtkWindow* window) {
    GtkApplication* app = gtk_window_get_application(window);
    if (app != nullptr && g_action_group_has_action(G_ACTION_GROUP(app), kQuitAction)) {
        g_action_group_activate_action(G_ACTION_GROUP(app), kQuitAction, nullptr);
    } else {
        gtk_window_close(window);
    }
}

// Walks every WebKit feature and turns off the two throttling ones by identifier; the feature list
// is released when `features` goes out of scope.
void keep_timers_when_hidden(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    GOwned<WebKitFeatureList, webkit_feature_list_unref> features(
        webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        const std::string_view name = webkit_feature_get_identifier(feature);
        if (name == "HiddenPageDOMTimerThrottling" ||
            name == "HiddenPageDOMTimerThrottlingAutoIncreases") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
}

}  // namespace civora::linux_host
