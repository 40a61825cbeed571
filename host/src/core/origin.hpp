#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace civora {

// "scheme://host[:port]" of an absolute hierarchical URL, lower-cased, without the user part and
// without the scheme's default port; nullopt for anything else (about:blank, data:, mailto:, …).
std::optional<std::string> origin_of(std::string_view url);

// The scheme of an absolute URL, lower-cased ("https", "mailto"); empty when there is none.
std::string scheme_of(std::string_view url);

// An absolute http or https URL with a host, and nothing a shell or launcher could misread
// (spaces, control characters).
bool is_web_url(std::string_view url);

// An e-mail ("mailto:") or telephone ("tel:") address, which the user's mail or telephone
// application opens. A "mailto:" address may only preset the usual fields (to, cc, bcc, subject,
// body, in-reply-to): some mail programs read others, such as "attach", as files to send.
bool is_contact_url(std::string_view url);

// What the host hands to the desktop's handler for the address's scheme: a web, e-mail or
// telephone address.
bool is_openable_url(std::string_view url);

}  // namespace civora
