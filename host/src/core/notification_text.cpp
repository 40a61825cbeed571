/*
 * Prepares text for desktop notifications. bounded_text counts UTF-8 characters by their lead
 * bytes, cuts an overlong text to leave room for an ellipsis, and swaps each NUL for U+FFFD.
 * escape_markup writes the three markup characters as entities. The two functions share no state
 * and may be called in either order.
 */
#include "core/notification_text.hpp"

namespace civora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// A UTF-8 continuation byte has the form 10xxxxxx, so counting every other byte counts characters.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; }

}  // namespace

std::string bounded_text(std::string_view text, std::size_t max_characters) {
    // Zero yields an empty text, not even the ellipsis.
    if (max_characters == 0) return {};
    // Where the last kept character ends when the text is too long: before the character that
    // makes room for the ellipsis.
    std::size_t characters = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        ++characters;
        // With max 3 and "abcde", the third character sits at i=2, so cut=2; the fourth makes the
        // text too long, and "ab" plus "…" is exactly 3 characters.
        if (characters == max_characters) cut = i;
        // Scanning stops once the text is known to be too long.
        if (characters > max_characters) break;
    }
    const bool too_long = characters > max_characters;
    std::string out;
    for (char byte : too_long ? text.substr(0, cut) : text) {
        // NULs are replaced after cutting, which leaves the count unchanged, since both are one
        // character.
        if (byte == '\0') {
            out += kReplacement;
        } else {
            out += byte;
        }
    }
    if (too_long) out += kEllipsis;
    return out;
}

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace civora
