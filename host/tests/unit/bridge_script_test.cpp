#include "core/bridge_script.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(BridgeScript, BindsThisRunsSecretAndChannel) {
    const std::string secret = make_secret();
    EXPECT_EQ(secret.size(), 64U);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(secret, make_secret());

    const std::string script = bridge_script(secret);
    EXPECT_NE(script.find("'" + secret + "'"), std::string::npos);
    EXPECT_NE(script.find("messageHandlers?.['civora']"), std::string::npos);
    EXPECT_EQ(script.find("__CIVORA_SECRET__"), std::string::npos);
    EXPECT_EQ(script.find("__CIVORA_CHANNEL__"), std::string::npos);
}

TEST(BridgeScript, RefusesASecretThatCouldBreakOutOfItsString) {
    EXPECT_THROW(bridge_script("abc'; alert(1); '"), std::invalid_argument);
}

}  // namespace
}  // namespace civora
