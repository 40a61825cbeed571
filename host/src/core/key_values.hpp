#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace civora {

// The `key=value` lines of a short text that the program keeps per user, in order, whether its
// lines end with LF or CRLF; a line without "=" is skipped. Keys and values are taken as written,
// spaces included.
std::vector<std::pair<std::string_view, std::string_view>> key_values(std::string_view text);

}  // namespace civora
