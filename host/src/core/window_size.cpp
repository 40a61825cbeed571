/*
 * Reads back and writes the remembered window size. restored_size parses the key=value text, keeps
 * a dimension only when it is a positive whole number within kLargestWindow, falls back to the
 * configured size, and fits the result between the minimum and the screen. saved_text writes the
 * same keys back.
 */
#include "core/window_size.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/key_values.hpp"

namespace civora {

namespace {

std::optional<int> dimension(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text such as "800px" fails the end check.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value <= 0 || value > kLargestWindow) return std::nullopt;
    return value;
}

}  // namespace

WindowSize restored_size(std::string_view saved, const WindowConfig& window, ScreenArea screen) {
    std::optional<int> width;
    std::optional<int> height;
    bool maximized = false;
    for (const auto& [key, value] : key_values(saved)) {
        // A later duplicate key overwrites an earlier one, and a bad later value clears it.
        if (key == "width") width = dimension(value);
        if (key == "height") height = dimension(value);
        // Only the exact text "true" counts.
        if (key == "maximized") maximized = value == "true";
    }
    // A width without a height uses both configured values.
    const bool remembered = width && height;
    const auto fit = [](int value, int least, int room) {
        // With a minimum of 400 and a screen of 300, max gives 400, so the minimum wins and
        // clamp's bounds stay ordered.
        return std::clamp(value, least, std::max(least, room));
    };
    return {fit(remembered ? *width : window.width, window.min_width, screen.width),
            fit(remembered ? *height : window.height, window.min_height, screen.height), maximized};
}

std::string saved_text(const WindowSize& size) {
    return "width=" + std::to_string(size.width) + "\nheight=" + std::to_string(size.height) +
           "\nmaximized=" + (size.maximized ? "true" : "false") + "\n";
}

}  // namespace civora
