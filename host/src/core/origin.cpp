#include "core/origin.hpp"

#include <algorithm>
#include <cctype>

namespace civora {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    auto scheme = url.substr(0, colon);
    if (!valid_scheme(scheme)) return std::nullopt;
    auto rest = url.substr(colon + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) return std::nullopt;
    std::string scheme_l = lower(scheme);
    std::string host = lower(authority);
    if ((scheme_l == "http" && host.ends_with(":80")) ||
        (scheme_l == "https" && host.ends_with(":443"))) {
        host.erase(host.rfind(':'));
    }
    return scheme_l + "://" + host;
}

bool is_web_url(std::string_view url) {
    if (std::any_of(url.begin(), url.end(),
                    [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
        return false;
    }
    auto origin = origin_of(url);
    if (!origin) return false;
    return origin->starts_with("http://") || origin->starts_with("https://");
}

}  // namespace civora
