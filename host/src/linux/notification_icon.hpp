#pragma once

#include <string>
#include <string_view>

#include "core/file_table.hpp"

namespace civora::linux_host {

// The icon that the program's notifications name. Installed with the program, the icon goes by
// its name in the icon theme, which the desktop draws at the size it wants and the user's theme
// may replace. Run from a build folder, where no theme knows that name, it is the program's own
// largest image, written at start to a file of the user's runtime folder (private to the user,
// gone at logout) and named by its file:// address, which every notification server reads.
std::string notification_icon(std::string_view identifier, const FileTable& icons);

}  // namespace civora::linux_host
