/*
 * Tests restored_size, which turns saved window text into a WindowSize for a WindowConfig and can
 * bound it by a ScreenArea, and saved_text, which writes that text. The cases take the saved text
 * as key=value lines in any order, with CR LF also accepted. A missing, empty, malformed, spaced,
 * non-positive or over-32767 width or height drops the whole saved size for the configured 960 by
 * 720. When maximized is absent it reads as false. A screen cuts each side down, but never below
 * the configured minimum.
 */
#include "core/window_size.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

// With a minimum of 360 by 520, a saved 100 by 100 opens at 360 by 520. A saved 400 by 100 keeps
// its width of 400 and raises only the height.
const WindowConfig kWindow{.label = "main",
                           .title = "Civora",
                           .width = 960,
                           .height = 720,
                           .min_width = 360,
                           .min_height = 520};

// One row holds the saved text and the width, height and maximized flag expected back from it.
struct Restored {
    std::string_view saved;
    int width;
    int height;
    bool maximized;
};

TEST(WindowSize, OpensAtTheRememberedSizeNeverBelowTheMinimum) {
    const Restored cases[] = {
        {"width=1100\nheight=800\nmaximized=false\n", 1100, 800, false},
        {"height=800\nwidth=1100", 1100, 800, false},
        {"width=1100\nheight=800\nmaximized=true\n", 1100, 800, true},
        // Saved in Windows' text mode, or edited there by hand.
        {"width=1100\r\nheight=800\r\nmaximized=true\r\n", 1100, 800, true},
        {"width=100\nheight=100\n", 360, 520, false},
        {"width=400\nheight=100\n", 400, 520, false},
        {"width=32767\nheight=32767\n", 32767, 32767, false},
        // Nothing usable remembered: the configured size.
        {"", 960, 720, false},
        {"width=1100\n", 960, 720, false},
        {"width=1100\nheight=\n", 960, 720, false},
        {"width=1100\nheight=80O\n", 960, 720, false},
        {"width=-1100\nheight=800\n", 960, 720, false},
        {"width=0\nheight=800\n", 960, 720, false},
        {"width=32768\nheight=800\n", 960, 720, false},
        {"width=99999999999999999999\nheight=800\n", 960, 720, false},
        {"width = 1100\nheight = 800\n", 960, 720, false},
        {"\x89PNG\r\n\x1a\n", 960, 720, false},
    };
    for (const auto& c : cases) {
        const WindowSize size = restored_size(c.saved, kWindow);
        EXPECT_EQ(size.width, c.width) << c.saved;
        EXPECT_EQ(size.height, c.height) << c.saved;
        EXPECT_EQ(size.maximized, c.maximized) << c.saved;
    }
}

struct OnScreen {
    std::string_view saved;
    ScreenArea screen;
    int width;
    int height;
};

TEST(WindowSize, NeverOpensLargerThanTheScreen) {
    // The screen caps each side on its own: 1100 by 4000 on a 1280 by 1024 screen gives 1100 by
    // 1024. When the screen and the minimum disagree, the minimum wins, so a 320 by 480 screen
    // still gets a 360 by 520 window.
    const OnScreen cases[] = {
        {"width=5000\nheight=4000\n", {1280, 1024}, 1280, 1024},
        {"width=1100\nheight=4000\n", {1280, 1024}, 1100, 1024},
        {"width=32767\nheight=32767\n", {1920, 1050}, 1920, 1050},
        {"width=1100\nheight=800\n", {1280, 1024}, 1100, 800},
        // The configured size too, on a screen smaller than it.
        {"", {800, 600}, 800, 600},
        {"", {1280, 1024}, 960, 720},
        // The minimum stays, even on a screen smaller than it.
        {"width=1100\nheight=800\n", {320, 480}, 360, 520},
        {"width=100\nheight=100\n", {1280, 1024}, 360, 520},
    };
    for (const auto& c : cases) {
        const WindowSize size = restored_size(c.saved, kWindow, c.screen);
        EXPECT_EQ(size.width, c.width) << c.saved << " on " << c.screen.width;
        EXPECT_EQ(size.height, c.height) << c.saved << " on " << c.screen.height;
    }
}

TEST(WindowSize, ReadsBackWhatItWrites) {
    // saved_text writes the three keys in width, height, maximized order, each line ending in a
    // newline. The second half feeds that text back through restored_size and gets the same
    // numbers.
    EXPECT_EQ(saved_text({1100, 800, true}), "width=1100\nheight=800\nmaximized=true\n");
    const WindowSize size = restored_size(saved_text({1234, 567, false}), kWindow);
    EXPECT_EQ(size.width, 1234);
    EXPECT_EQ(size.height, 567);
    EXPECT_FALSE(size.maximized);
}

}  // namespace
}  // namespace civora
