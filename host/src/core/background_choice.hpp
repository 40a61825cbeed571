#pragma once

#include <string>
#include <string_view>

#include "core/config.hpp"

namespace civora {

// Whether the program goes on running without its window once the user closes it, so that alerts
// still arrive: the user's answer, kept per user as a short text of `key=value` lines.
struct BackgroundChoice {
    enum class Answer { unasked, stay, quit };

    // The page was allowed to notify or showed a notification: the user accepted alerts at least
    // once. Until then there is nothing to stay for, and closing quits without a question.
    bool alerts_accepted = false;
    Answer answer = Answer::unasked;
    // Also start, hidden, when the user's session opens (only with `stay`).
    bool with_session = false;

    bool operator==(const BackgroundChoice&) const = default;
};

// What closing the window does.
enum class OnClose { quit, ask, hide };
OnClose on_close(const BackgroundChoice& choice);

// Anything unreadable counts as not kept: the question is asked again rather than an answer
// guessed.
BackgroundChoice read_background_choice(std::string_view saved);
std::string background_choice_text(const BackgroundChoice& choice);

// The option that starts the program without showing its window.
inline constexpr std::string_view kBackgroundOption = "background";

}  // namespace civora
