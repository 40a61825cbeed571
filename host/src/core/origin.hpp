#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace civora {

// "scheme://host[:port]" of an absolute hierarchical URL, lower-cased, without the user part and
// without the scheme's default port; nullopt for anything else (about:blank, data:, mailto:, …).
std::optional<std::string> origin_of(std::string_view url);

// An absolute http or https URL with a host, and nothing a shell or launcher could misread
// (spaces, control characters).
bool is_web_url(std::string_view url);

}  // namespace civora
