/*
 * Reads and writes the user's answer about closing the window as `key=value` text, and turns it
 * into what closing does. The reader and the writer use the same three keys, and both drop
 * with_session unless the answer is stay, so a choice written and read back comes out equal.
 */
#include "core/background_choice.hpp"

#include "core/key_values.hpp"

namespace civora {

namespace {

using Answer = BackgroundChoice::Answer;

// Only the unasked case falls through, to "ask", which read_background_choice reads back as
// unasked.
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

// Accepted alerts come before the answer: a saved "stay" with alerts-accepted=false still quits.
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

// A later line overrides an earlier one with the same key, and any value other than "true" reads
// as false.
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

}  // namespace civora
