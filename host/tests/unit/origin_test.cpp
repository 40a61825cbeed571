#include "core/origin.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(OriginOf, KeepsSchemeHostAndPortOnly) {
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

}  // namespace
}  // namespace civora
