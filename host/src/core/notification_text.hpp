#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace civora {

// Notification servers show a few lines, and an oversized message closes the session-bus
// connection that the whole program shares: longer texts are cut.
inline constexpr std::size_t kMaxTitleCharacters = 300;
inline constexpr std::size_t kMaxBodyCharacters = 4000;

// `text` (UTF-8) with each NUL, which would end the text early on its way to the desktop, replaced
// by U+FFFD; when it has more than `max_characters` characters, its first `max_characters` - 1
// followed by "…".
std::string bounded_text(std::string_view text, std::size_t max_characters);

// `text` with "&", "<" and ">" written as entities, for servers that read the body as markup.
std::string escape_markup(std::string_view text);

}  // namespace civora
