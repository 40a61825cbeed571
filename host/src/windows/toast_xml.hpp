#pragma once

#include <string>
#include <string_view>

#include "core/commands.hpp"

namespace civora::windows_host {

// The label of the button that an urgent toast carries, as on the Linux notifications.
inline constexpr std::string_view kOpenLabel = "Afficher";

// The XML of a toast (UTF-8) showing `title` and, when not empty, `body`. A click hands `launch`
// back to the program. Urgent toasts stay on screen until the user acts (the reminder scenario,
// which Windows honours only with a button); low ones come without a sound.
std::string toast_xml(std::string_view title, std::string_view body, std::string_view launch,
                      Urgency urgency);

}  // namespace civora::windows_host
