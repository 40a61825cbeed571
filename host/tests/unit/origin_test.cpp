/*
 * Checks the URL helpers. origin_of reduces an address to its lower-cased scheme, host and any
 * non-default port. scheme_of returns a lower-cased scheme, or nothing when the text before the
 * colon isn't one. is_web_url accepts only well-formed http and https addresses, and
 * is_openable_url adds mailto and tel with a limited set of fields and characters.
 */
#include "core/origin.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(OriginOf, KeepsSchemeHostAndPortOnly) {
    // Ports 443 and 80 are dropped for their schemes, while 5173 is kept. Anything before an @ is
    // discarded, so the host becomes evil.example. A look-alike host is returned as it stands,
    // which keeps an exact comparison with the app's origin failing. An address without a host has
    // no origin.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"civora://localhost/", "civora://localhost"},
        {"civora://localhost/index.html?x=1#/site", "civora://localhost"},
        {"CIVORA://LocalHost", "civora://localhost"},
        {"http://localhost:5173/", "http://localhost:5173"},
        {"https://demo.civora.fr:443/a", "https://demo.civora.fr"},
        {"http://example.org:80", "http://example.org"},
        {"civora://localhost.evil.example/", "civora://localhost.evil.example"},
        {"civora://localhost@evil.example/", "civora://evil.example"},
        {"about:blank", std::nullopt},
        {"mailto:someone@example.org", std::nullopt},
        {"civora:///index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

TEST(SchemeOf, LowerCasesAValidSchemeAndFindsNoneElsewhere) {
    // A scheme must start with a letter and be followed by a colon. A leading digit, space or
    // slash, or no colon at all, gives an empty result.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://example.org/", "https"},
        {"MailTo:a@example.org", "mailto"},
        {"tel:+33123456789", "tel"},
        {"about:blank", "about"},
        {"web+civora:x", "web+civora"},
        {"/relative:path", ""},
        {"1tel:+33123456789", ""},
        {" tel:+33123456789", ""},
        {"mailto", ""},
        {":", ""},
        {"", ""},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(scheme_of(url), scheme) << url;
}

TEST(IsWebUrl, AcceptsHttpAndHttpsAddressesOnly) {
    for (std::string_view yes : {"https://example.org/", "http://example.org/a?b=c#d",
                                 "HTTPS://Example.org", "https://demo.civora.fr/d%C3%A9marches"}) {
        EXPECT_TRUE(is_web_url(yes)) << yes;
    }
    for (std::string_view no :
         {"mailto:mairie@example.org", "tel:+33123456789", "javascript:alert(1)",
          "file:///etc/passwd", "civora://localhost/", "ftp://example.org/", "/relative",
          "https://", "https:example.org", "https://exa mple.org/", "https://example.org/\n",
          "data:text/html,hi", ""}) {
        EXPECT_FALSE(is_web_url(no)) << no;
    }
}

TEST(IsOpenableUrl, AddsMailAndTelephoneAddressesToWebOnes) {
    for (std::string_view yes :
         {"https://example.org/", "http://example.org/a", "mailto:mairie@example.org",
          "MAILTO:mairie@example.org", "mailto:", "mailto:a@example.org?subject=Bonjour%20!",
          "mailto:?to=a@example.org&cc=b@example.org&bcc=c@example.org&body=x&In-Reply-To=y",
          "mailto:a@example.org?subject=x&", "tel:+33123456789", "TEL:0123456789",
          "tel:", "tel:+33-1-23-45-67-89;ext=12"}) {
        EXPECT_TRUE(is_openable_url(yes)) << yes;
    }
    // Fields that some mail programs take as files to attach or headers to forge, and
    // addresses that a launcher could misread, are refused with every other scheme.
    for (std::string_view no :
         {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org?subject=x&attach=y",
          "mailto:a@example.org?Attachment=~/.ssh/id_rsa", "mailto:a@example.org?%61ttach=y",
          "mailto:a@example.org?&attach=y", "mailto:a@example.org?from=maire@example.org",
          "mailto:a b@example.org", "mailto:a@example.org\n", "tel:+33 1 23", "tel:+33\t1",
          "sms:+33123456789", "callto:+33123456789", "mail:a@example.org", "mailto",
          "javascript:alert(1)", "file:///etc/passwd", "data:text/html,hi", ""}) {
        EXPECT_FALSE(is_openable_url(no)) << no;
    }
    // A web address is openable, but is not a contact address.
    EXPECT_FALSE(is_contact_url("https://example.org/"));
}

}  // namespace
}  // namespace civora
