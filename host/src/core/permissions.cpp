/*
 * Decides whether a command from a page, or an event from the host, may pass. Both go through
 * check_page, which asks for the configured window label and for the page's origin_of to equal the
 * stored origin. A command must also be authenticated and appear in the command list; an event
 * must appear in the event list. for_app builds the set for the app's own page.
 */
#include "core/permissions.hpp"

#include <algorithm>

#include "core/origin.hpp"
#include "core/page_events.hpp"

namespace civora {

std::string_view describe(Verdict verdict) {
    switch (verdict) {
        case Verdict::allowed:
            return "allowed";
        case Verdict::unknown_command:
            return "unknown command";
        case Verdict::unauthenticated:
            return "message not sent by the host's page script";
        case Verdict::wrong_window:
            return "command not allowed in this window";
        case Verdict::foreign_page:
            return "command not allowed for this page";
        case Verdict::unknown_event:
            return "unknown event";
    }
    // Reached only for a value outside the enumerators.
    return "refused";
}

PermissionSet::PermissionSet(std::string window_label, std::string origin,
                             std::vector<std::string> commands, std::vector<std::string> events)
    : window_label_(std::move(window_label)),
      origin_(std::move(origin)),
      commands_(std::move(commands)),
      events_(std::move(events)) {}

PermissionSet PermissionSet::for_app(const AppConfig& config) {
    return PermissionSet(
        std::string(config.window.label), config.app_origin,
        {std::string(command::kIsPermissionGranted), std::string(command::kRequestPermission),
         std::string(command::kNotify), std::string(command::kOpenUrl)},
        {std::string(page_event::kNotificationOpened)});
}

Verdict PermissionSet::check(const Caller& caller, std::string_view command) const {
    // Authentication comes first so that a forged message learns nothing about the set.
    if (!caller.authenticated) return Verdict::unauthenticated;
    // The window is checked before the page, so a foreign window is reported as wrong_window
    // whatever it shows.
    if (auto verdict = check_page(caller.window_label, caller.page_url);
        verdict != Verdict::allowed) {
        return verdict;
    }
    // Names must match exactly; a duplicate in the list changes nothing.
    if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) {
        return Verdict::unknown_command;
    }
    return Verdict::allowed;
}

// There is no authentication step here, because the host itself is the sender.
Verdict PermissionSet::check_delivery(const Recipient& recipient, std::string_view event) const {
    if (auto verdict = check_page(recipient.window_label, recipient.page_url);
        verdict != Verdict::allowed) {
        return verdict;
    }
    if (std::find(events_.begin(), events_.end(), event) == events_.end()) {
        return Verdict::unknown_event;
    }
    return Verdict::allowed;
}

Verdict PermissionSet::check_page(std::string_view window_label, std::string_view page_url) const {
    if (window_label != window_label_) return Verdict::wrong_window;
    // origin_of gives nullopt for about:blank, data: and the like, which never equals a string, so
    // such pages are foreign_page. origin_ must already be in origin_of's form (lower-case,
    // without a default port), or no page matches it.
    if (origin_of(page_url) != origin_) return Verdict::foreign_page;
    return Verdict::allowed;
}

}  // namespace civora
