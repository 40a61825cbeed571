#include "core/background_choice.hpp"

#include "core/key_values.hpp"

namespace civora {

namespace {

using Answer = BackgroundChoice::Answer;

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view answer_text(Answer answer) {
    switch (answer) {
        case Answer::stay:
            return "stay";
        case Answer::quit:
            return "quit";
        case Answer::unasked:
            break;
    }
    return "ask";
}

}  // namespace

OnClose on_close(const BackgroundChoice& choice) {
    if (!choice.alerts_accepted) return OnClose::quit;
    switch (choice.answer) {
        case Answer::stay:
            return OnClose::hide;
        case Answer::quit:
            return OnClose::quit;
        case Answer::unasked:
            break;
    }
    return OnClose::ask;
}

BackgroundChoice read_background_choice(std::string_view saved) {
    BackgroundChoice choice;
    for (const auto& [key, value] : key_values(saved)) {
        if (key == "alerts-accepted") choice.alerts_accepted = value == "true";
        if (key == "when-closed") {
            choice.answer = value == "stay"   ? Answer::stay
                            : value == "quit" ? Answer::quit
                                              : Answer::unasked;
        }
        if (key == "with-session") choice.with_session = value == "true";
    }
    if (choice.answer != Answer::stay) choice.with_session = false;
    return choice;
}

std::string background_choice_text(const BackgroundChoice& choice) {
    const bool with_session = choice.answer == Answer::stay && choice.with_session;
    return std::string("alerts-accepted=") + (choice.alerts_accepted ? "true" : "false") +
           "\nwhen-closed=" + std::string(answer_text(choice.answer)) +
           "\nwith-session=" + (with_session ? "true" : "false") + "\n";
}

std::string exec_argument(std::string_view argument) {
    std::string quoted;
    if (argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos) {
        quoted += '"';
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    // Then as any text of the file: its escapes, and "%" doubled so that no field code is read.
    std::string written;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                written += "\\\\";
                break;
            case '\n':
                written += "\\n";
                break;
            case '\t':
                written += "\\t";
                break;
            case '\r':
                written += "\\r";
                break;
            case '%':
                written += "%%";
                break;
            default:
                written += c;
        }
    }
    return written;
}

std::string autostart_entry(const AppConfig& config, std::string_view program) {
    const std::string name(config.product_name);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Comment=Reçoit les alertes de vos collectivités dès l'ouverture de la session\n"
           "Icon=" +
           std::string(config.identifier) +
           "\n"
           "Exec=" +
           exec_argument(program) + " --" + std::string(kBackgroundOption) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace civora
