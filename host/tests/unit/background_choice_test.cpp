/*
 * Checks what closing the window does for each saved choice, and the saved form of that choice.
 * Written text reads back to the same value, and unreadable text falls back to defaults key by
 * key.
 */
#include "core/background_choice.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

using Answer = BackgroundChoice::Answer;

TEST(BackgroundChoice, ClosingAsksOnceAlertsWereAcceptedThenFollowsTheAnswer) {
    struct Case {
        BackgroundChoice choice;
        OnClose expected;
    };
    // With alerts accepted and no answer yet, closing asks. Stay hides whether or not the session
    // starts the program, and quit quits.
    const Case cases[] = {
        {{false, Answer::unasked, false}, OnClose::quit},
        // An answer without accepted alerts leaves nothing to stay for.
        {{false, Answer::stay, true}, OnClose::quit},
        {{true, Answer::unasked, false}, OnClose::ask},
        {{true, Answer::stay, false}, OnClose::hide},
        {{true, Answer::stay, true}, OnClose::hide},
        {{true, Answer::quit, false}, OnClose::quit},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(on_close(c.choice), c.expected) << background_choice_text(c.choice);
    }
}

TEST(BackgroundChoice, ReadsBackWhatItWrote) {
    for (bool accepted : {false, true}) {
        for (Answer answer : {Answer::unasked, Answer::stay, Answer::quit}) {
            // Every combination of accepted and answer is written and read back; with-session is
            // true here only with stay.
            const BackgroundChoice choice{accepted, answer, answer == Answer::stay};
            EXPECT_EQ(read_background_choice(background_choice_text(choice)), choice)
                << background_choice_text(choice);
        }
    }
    EXPECT_EQ(background_choice_text({true, Answer::stay, true}),
              "alerts-accepted=true\nwhen-closed=stay\nwith-session=true\n");
}

TEST(BackgroundChoice, TakesAnythingUnreadableAsNotKept) {
    struct Case {
        std::string_view saved;
        BackgroundChoice expected;
    };
    // Empty text and binary data give the defaults. An unknown value such as yes or Stay leaves
    // only that field at its default while other lines still count. Spaces around the equals sign
    // make the line unreadable. Keys may come in any order, and the last line needs no newline.
    const Case cases[] = {
        {"", {}},
        {"\x89PNG\r\n\x1a\n", {}},
        {"alerts-accepted=yes\nwhen-closed=stay\n", {false, Answer::stay, false}},
        {"alerts-accepted=true\nwhen-closed=Stay\nwith-session=true\n", {true, Answer::unasked}},
        {"alerts-accepted = true\n", {}},
        {"when-closed=quit\nwith-session=true\n", {false, Answer::quit, false}},
        {"with-session=true\nwhen-closed=stay\nalerts-accepted=true", {true, Answer::stay, true}},
        // Saved in Windows' text mode, or edited there by hand.
        {"alerts-accepted=true\r\nwhen-closed=stay\r\nwith-session=true\r\n",
         {true, Answer::stay, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_background_choice(c.saved), c.expected) << c.saved;
    }
}

}  // namespace
}  // namespace civora
