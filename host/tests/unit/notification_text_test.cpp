/*
 * Checks bounded_text, which caps a text at a count of characters rather than bytes and ends a cut
 * text with an ellipsis that counts towards the cap. It also checks escape_markup, which writes <,
 * > and & as entities and leaves everything else as it is.
 */
#include "core/notification_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace civora {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(BoundedText, CutsLongTextsOnACharacterBoundaryWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // With "Crue de la Loire" and a cap of 5, four characters are kept and the ellipsis is the
    // fifth. A text exactly at the cap is left whole. A cap of 1 leaves only the ellipsis, and a
    // cap of 0 leaves nothing.
    const Case cases[] = {
        {"", 5, ""},
        {"Crue", 5, "Crue"},
        {"Crues", 5, "Crues"},
        {"Crue de la Loire", 5, "Crue…"},
        // Two, three and four bytes a character: never cut inside one.
        {"évacuation", 3, "év…"},
        {repeat("€", 6), 4, repeat("€", 3) + "…"},
        {repeat("🌊", 3), 2, "🌊…"},
        {repeat("a", 301), 300, repeat("a", 299) + "…"},
        {"abc", 1, "…"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bounded_text(c.text, c.max), c.expected) << c.text << " / " << c.max;
    }
}

TEST(BoundedText, ReplacesNulInsteadOfEndingTheTextThere) {
    using namespace std::string_literals;
    // The s literals keep the embedded NUL. Each NUL becomes the three-byte sequence shown instead
    // of ending the text.
    EXPECT_EQ(bounded_text("Crue\0 de la Loire"s, 300), "Crue\xEF\xBF\xBD de la Loire");
    EXPECT_EQ(bounded_text("\0\0"s, 300), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // A NUL counts as one character.
    EXPECT_EQ(bounded_text("a\0bcd"s, 3), "a\xEF\xBF\xBD…");
}

TEST(EscapeMarkup, WritesTheThreeMarkupCharactersAsEntities) {
    EXPECT_EQ(escape_markup("<a href=\"file:///etc/passwd\">lien</a> & <img src='x'>"),
              "&lt;a href=\"file:///etc/passwd\"&gt;lien&lt;/a&gt; &amp; &lt;img src='x'&gt;");
    // Input that is already escaped is escaped again, and quotes are never touched.
    EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape_markup("Ville-Test : évacuation des quais"),
              "Ville-Test : évacuation des quais");
}

}  // namespace
}  // namespace civora
