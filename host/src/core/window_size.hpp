#pragma once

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

// The size to open with: the remembered one, never below the window's minimum; the configured
// size when nothing usable was remembered.
WindowSize restored_size(std::string_view saved, const WindowConfig& window);

// The text that restored_size reads back.
std::string saved_text(const WindowSize& size);

}  // namespace civora
