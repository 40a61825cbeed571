/*
 * Checks the secret made for each run, and the bridge script built from it and from the backend's
 * posting expression.
 */
#include "core/bridge_script.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(BridgeScript, BindsThisRunsSecretAndTheBackendsWayToPost) {
    const std::string secret = make_secret();
    // 64 lowercase hex characters, and two calls give different secrets.
    EXPECT_EQ(secret.size(), 64U);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(secret, make_secret());

    const std::string script = bridge_script(secret, "window.host.post");
    EXPECT_NE(script.find("'" + secret + "'"), std::string::npos);
    EXPECT_NE(script.find("const post = window.host.post;"), std::string::npos);
    // The web view's own channel is the backend's business.
    EXPECT_EQ(script.find("webkit"), std::string::npos);
    // Both placeholders are replaced.
    EXPECT_EQ(script.find("__CIVORA_SECRET__"), std::string::npos);
    EXPECT_EQ(script.find("__CIVORA_POST__"), std::string::npos);
}

TEST(BridgeScript, RefusesASecretThatCouldBreakOutOfItsString) {
    // A quote in the secret would end the script's string literal, so bridge_script throws
    // instead.
    EXPECT_THROW(bridge_script("abc'; alert(1); '", "window.host.post"), std::invalid_argument);
}

}  // namespace
}  // namespace civora
