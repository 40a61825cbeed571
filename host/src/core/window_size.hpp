#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/config.hpp"

namespace civora {

// The window's size when it was last closed, kept per user as a short text of `key=value` lines.
struct WindowSize {
    int width;
    int height;
    bool maximized;
};

// Larger than any screen, and the most an X11 window can be.
inline constexpr int kLargestWindow = 32767;

// The most the saved text may hold; a longer one is not the program's.
inline constexpr std::size_t kMaxSavedText = 4096;

// The room the window may take on the screen it opens on: its work area.
struct ScreenArea {
    int width;
    int height;
};

// The size to open with: the remembered one, never below the window's minimum, nor larger than
// the screen unless that is below the minimum; the configured size, within the same bounds, when
// nothing usable was remembered.
WindowSize restored_size(std::string_view saved, const WindowConfig& window,
                         ScreenArea screen = {kLargestWindow, kLargestWindow});

// The text that restored_size reads back.
std::string saved_text(const WindowSize& size);

}  // namespace civora
