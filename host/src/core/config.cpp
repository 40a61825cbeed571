/*
 * Builds the settings fixed at build time. Each kind of build starts from the shared base and
 * changes only a few fields: demo is built on release and test on demo, so each keeps what the
 * earlier one set.
 */
#include "core/config.hpp"

namespace civora {

namespace {

AppConfig base_config() {
    return AppConfig{
        .product_name = "Civora",
        .version = "0.1.0",
        .identifier = "fr.civora.desktop",
        .program_name = "civora",
        .page_url = {},
        .app_origin = {},
        .serves_stored_files = true,
        .window = {.label = "main",
                   .title = "Civora",
                   .width = 960,
                   .height = 720,
                   .min_width = 360,
                   .min_height = 520},
        .reload_key = false,
        .local_publisher_hosts = {},
        .accepts_automation = false,
        .inspector_from_environment = false,
    };
}

}  // namespace

std::string app_origin(OriginForm form) {
    if (form == OriginForm::https_form) {
        return "https://" + std::string(kAppScheme) + "." + std::string(kAppHost);
    }
    return std::string(kAppScheme) + "://" + std::string(kAppHost);
}

AppConfig release_config(OriginForm form) {
    AppConfig config = base_config();
    config.app_origin = app_origin(form);
    config.page_url = config.app_origin + "/";
    return config;
}

AppConfig development_config() {
    AppConfig config = base_config();
    config.app_origin = "http://localhost:5173";
    config.page_url = config.app_origin + "/";
    // The development server supplies the pages, so requests are not answered from the stored file
    // table.
    config.serves_stored_files = false;
    config.reload_key = true;
    config.inspector_from_environment = true;
    return config;
}

AppConfig demo_config() {
    // Calling release_config with no argument takes kSystemOriginForm, so the demo origin follows
    // the platform.
    AppConfig config = release_config();
    config.local_publisher_hosts = {"localhost", "127.0.0.1"};
    return config;
}

AppConfig test_config() {
    AppConfig config = demo_config();
    config.accepts_automation = true;
    config.inspector_from_environment = true;
    return config;
}

}  // namespace civora
