#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace civora::windows_host {

// The program's own folder under the user's local application data, %LOCALAPPDATA%\Civora,
// made when missing: the web view's data and the program's choices live there from run to run.
std::filesystem::path user_folder(std::string_view product_name);

// A short text the program keeps; nullopt when it cannot be read. Longer than `limit` counts as
// unreadable: it is not the program's.
std::optional<std::string> read_user_file(const std::filesystem::path& path, std::size_t limit);
// Written whole or not at all (through a file renamed over the old one).
bool write_user_file(const std::filesystem::path& path, std::string_view text);

}  // namespace civora::windows_host
