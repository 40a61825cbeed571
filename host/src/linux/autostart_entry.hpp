#pragma once

#include <string>
#include <string_view>

#include "core/config.hpp"

namespace civora::linux_host {

// The freedesktop autostart entry that starts `program` hidden when the user's session opens.
std::string autostart_entry(const AppConfig& config, std::string_view program);

// One argument written for a desktop entry's Exec key: quoted when it holds a character that
// the desktop would otherwise split or expand at, then escaped as the key's text.
std::string exec_argument(std::string_view argument);

}  // namespace civora::linux_host
