#include "core/origin.hpp"

#include <algorithm>
#include <cctype>

namespace civora {

namespace {

// std::tolower takes its argument as unsigned char, because a negative char value is undefined for
// it.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The prefix must already be lower-case, since only the text's side is lowered.
bool starts_with_lower(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

// Bytes up to 0x20 cover space and every C0 control, and 0x7f is DEL. UTF-8 bytes above 0x7f pass.
bool has_space_or_control(std::string_view url) {
    return std::any_of(url.begin(), url.end(),
                       [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// The fields of "mailto:to?name=value&name=value" (RFC 6068) that every mail program reads as
// the message's own.
bool usual_mail_fields(std::string_view query) {
    constexpr std::string_view kUsual[] = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};
    // For "subject=Hi&body=x" both names are usual, giving true; "attach=f" gives false. An empty
    // field, as in "to=a&&b", has an empty name and fails. A trailing "&" ends the loop and
    // passes.
    while (!query.empty()) {
        const auto end = std::min(query.find('&'), query.size());
        const std::string name = lower(query.substr(0, std::min(query.find('='), end)));
        if (std::find(std::begin(kUsual), std::end(kUsual), name) == std::end(kUsual)) {
            return false;
        }
        // Clamping keeps substr within range after the last field.
        query = query.substr(std::min(end + 1, query.size()));
    }
    return true;
}

bool valid_scheme(std::string_view scheme) {
    // Follows the URL scheme grammar: a letter, then letters, digits, "+", "-" or ".".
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
    // The authority ends at the first "/", "?" or "#".
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) return std::nullopt;
    std::string scheme_l = lower(scheme);
    std::string host = lower(authority);
    if ((scheme_l == "http" && host.ends_with(":80")) ||
        (scheme_l == "https" && host.ends_with(":443"))) {
        // Erasing from the last ":" also keeps a bracketed IPv6 host, as in "[::1]:80" becoming
        // "[::1]".
        host.erase(host.rfind(':'));
    }
    return scheme_l + "://" + host;
}

std::string scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return {};
    return lower(url.substr(0, colon));
}

bool is_web_url(std::string_view url) {
    if (has_space_or_control(url)) return false;
    auto origin = origin_of(url);
    if (!origin) return false;
    return origin->starts_with("http://") || origin->starts_with("https://");
}

bool is_contact_url(std::string_view url) {
    if (has_space_or_control(url)) return false;
    if (starts_with_lower(url, "tel:")) return true;
    if (!starts_with_lower(url, "mailto:")) return false;
    const auto query = url.find('?');
    if (query == std::string_view::npos) return true;
    const std::string_view fields = url.substr(query + 1);
    // The fragment is removed before the fields are checked.
    return usual_mail_fields(fields.substr(0, fields.find('#')));
}

bool is_openable_url(std::string_view url) { return is_web_url(url) || is_contact_url(url); }

}  // namespace civora
