#include "core/commands.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/notification_text.hpp"
#include "core/origin.hpp"

namespace civora {

namespace {

using nlohmann::json;

CommandResult refused(std::string why) { return {false, std::move(why)}; }
CommandResult answer(const json& value) { return {true, value.dump()}; }

// Compares in time independent of where the texts differ, so the secret cannot be guessed
// byte by byte from reply timings.
bool same_secret(std::string_view given, std::string_view expected) {
    if (expected.empty()) return false;
    unsigned diff = given.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        char g = i < given.size() ? given[i] : '\0';
        diff |= static_cast<unsigned>(static_cast<unsigned char>(g ^ expected[i]));
    }
    return diff == 0;
}

// The UTF-16 unit written by the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(at + 2, 4)) {
        const auto digit = static_cast<unsigned char>(c);
        if (!std::isxdigit(digit)) return std::nullopt;
        value = value * 16 + (std::isdigit(digit) ? digit - '0' : (digit | 0x20U) - 'a' + 10);
    }
    return value;
}

bool is_high_surrogate(std::optional<unsigned> unit) {
    return unit && *unit >= 0xD800 && *unit <= 0xDBFF;
}
bool is_low_surrogate(std::optional<unsigned> unit) {
    return unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
}

// The page's JSON.stringify writes a lone UTF-16 surrogate of a text as a \uD8xx escape, which
// the JSON parser refuses: each becomes U+FFFD, so that the text is cleaned instead of the whole
// message refused.
std::string without_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t escape = std::min(text.find('\\', i), text.size());
        out += text.substr(i, escape - i);
        if (escape == text.size()) break;
        const auto unit = escaped_unit(text, escape);
        std::size_t length = 2;  // any other escape, "\\" among them, is kept whole
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, escape + 6))) {
            length = 12;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            out += "\\ufffd";
            i = escape + 6;
            continue;
        }
        out += text.substr(escape, length);
        i = escape + length;
    }
    return out;
}

const json* string_field(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

// The page states the level of the alert it notifies. A page older than the levels, or a level
// this host does not know, gets the desktop's usual behaviour rather than a guess either way.
Urgency urgency_of(const json* level) {
    if (level == nullptr) return Urgency::normal;
    const auto& text = level->get_ref<const std::string&>();
    if (text == "urgent") return Urgency::critical;
    if (text == "information") return Urgency::low;
    return Urgency::normal;
}

CommandResult notify(const json& args, DesktopServices& services) {
    auto options = args.is_object() ? args.find("options") : args.end();
    if (!args.is_object() || options == args.end()) return refused("notify needs options");
    const json* title = string_field(*options, "title");
    if (title == nullptr) return refused("notify needs a title");
    const json* body = string_field(*options, "body");
    // The page tags a notification to learn which one the user opens (see page_events.hpp).
    const json* tag = string_field(*options, "tag");
    if (!services.show_notification(
            bounded_text(title->get_ref<const std::string&>(), kMaxTitleCharacters),
            body ? bounded_text(body->get_ref<const std::string&>(), kMaxBodyCharacters)
                 : std::string(),
            tag ? tag->get<std::string>() : std::string(),
            urgency_of(string_field(*options, "level")))) {
        return refused("the notification could not be shown");
    }
    return answer(nullptr);
}

// A desktop without any notification service is told apart from one that refuses this program:
// the user has a service to start, not a setting to change.
const char* permission_answer(bool granted, DesktopServices& services) {
    if (granted) return "granted";
    return services.notification_service_missing() ? "unavailable" : "denied";
}

CommandResult open_url(const json& args, DesktopServices& services) {
    const json* url = string_field(args, "url");
    if (url == nullptr) return refused("open_url needs a url");
    // Choosing the program to open with is not offered.
    if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
        return refused("open_url takes no program");
    }
    auto text = url->get<std::string>();
    if (!is_openable_url(text)) {
        return refused("only web, e-mail and telephone addresses are opened");
    }
    if (!services.open_url(text)) return refused("the address could not be opened");
    return answer(nullptr);
}

}  // namespace

CommandDispatcher::CommandDispatcher(PermissionSet permissions, DesktopServices& services,
                                     std::string secret)
    : permissions_(std::move(permissions)), services_(services), secret_(std::move(secret)) {}

CommandResult CommandDispatcher::handle(const PageMessage& message) const {
    // A failure inside a command (the desktop services, memory) is answered like any other, not
    // left to escape the worker thread that runs it.
    try {
        return dispatch(message);
    } catch (const std::exception& error) {
        return refused(std::string("the command failed: ") + error.what());
    }
}

CommandResult CommandDispatcher::dispatch(const PageMessage& message) const {
    json envelope = json::parse(without_lone_surrogates(message.body), nullptr, false);
    if (!envelope.is_object()) return refused("malformed message");
    const json* secret = string_field(envelope, "secret");
    const json* name = string_field(envelope, "command");
    Caller caller{message.window_label, message.page_url,
                  secret != nullptr && same_secret(secret->get_ref<const std::string&>(), secret_)};
    std::string command = name ? name->get<std::string>() : std::string();
    if (auto verdict = permissions_.check(caller, command); verdict != Verdict::allowed) {
        return refused(std::string(describe(verdict)));
    }
    auto args_it = envelope.find("args");
    const json args = args_it == envelope.end() || args_it->is_null() ? json::object() : *args_it;
    if (!args.is_object()) return refused("arguments must be an object");

    // Nothing to ask the user: notifications are allowed exactly when the desktop can show them.
    const auto probe = envelope.find("probe");
    const bool asked_by_page = probe == envelope.end() || *probe != true;
    if (command == command::kIsPermissionGranted || command == command::kRequestPermission) {
        const bool granted = services_.notifications_available();
        CommandResult result = command == command::kIsPermissionGranted
                                   ? answer(granted)
                                   : answer(permission_answer(granted, services_));
        result.page_notifies = granted && asked_by_page;
        return result;
    }
    if (command == command::kNotify) {
        CommandResult result = notify(args, services_);
        result.page_notifies = result.ok;
        return result;
    }
    if (command == command::kOpenUrl) return open_url(args, services_);
    return refused("unknown command");
}

}  // namespace civora
