/*
 * Makes this run's secret and fills the bridge script's placeholders with it and the backend's
 * post function. The frame guard is handed out as stored. make_secret gives only lowercase hex,
 * which is exactly what bridge_script accepts.
 */
#include "core/bridge_script.hpp"

#include <array>
#include <random>
#include <stdexcept>

namespace civora {

namespace detail {
extern const std::string_view kBridgeTemplate;
extern const std::string_view kFrameGuard;
}  // namespace detail

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Searching again from past the inserted text means a replacement that contains the
    // placeholder is not replaced a second time.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string make_secret() {
    std::random_device device;  // the kernel's random source on Linux
    static constexpr char kHex[] = "0123456789abcdef";
    std::string secret;
    // Eight draws, each giving eight hex digits from its low nibble up, make 64 characters.
    for (int i = 0; i < 8; ++i) {
        auto word = device();
        for (int j = 0; j < 8; ++j) {
            secret += kHex[word & 0xfU];
            word >>= 4;
        }
    }
    return secret;
}

std::string bridge_script(std::string_view secret, std::string_view post_message) {
    if (secret.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        throw std::invalid_argument("the secret must be hexadecimal");
    }
    std::string script(detail::kBridgeTemplate);
    replace_all(script, "__CIVORA_SECRET__", secret);
    replace_all(script, "__CIVORA_POST__", post_message);
    return script;
}

std::string_view frame_guard_script() { return detail::kFrameGuard; }

}  // namespace civora
