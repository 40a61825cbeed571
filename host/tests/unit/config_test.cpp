#include "core/config.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

TEST(AppConfig, ServesThePageAtTheOriginItsSystemsWebViewCanGiveIt) {
    EXPECT_EQ(app_origin(OriginForm::own_scheme), "civora://localhost");
    EXPECT_EQ(app_origin(OriginForm::https_form), "https://civora.localhost");
    // Tenants allow the page by this origin: each system's program must keep its own.
#ifdef _WIN32
    EXPECT_EQ(release_config().page_url, "https://civora.localhost/");
    EXPECT_EQ(test_config().app_origin, "https://civora.localhost");
#else
    EXPECT_EQ(release_config().page_url, "civora://localhost/");
    EXPECT_EQ(test_config().app_origin, "civora://localhost");
#endif
}

}  // namespace
}  // namespace civora
