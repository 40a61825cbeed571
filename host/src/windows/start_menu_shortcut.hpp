#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace civora::windows_host {

// Windows shows the toasts of a program it did not install only under an AppUserModelID that a
// Start-menu shortcut to the program carries. The program makes that shortcut itself, at each
// start, so that it follows the program when the folder is moved.

// %APPDATA%\Microsoft\Windows\Start Menu\Programs\<product_name>.lnk; empty if unknown.
std::filesystem::path start_menu_shortcut(std::string_view product_name);

// Writes (or rewrites) the shortcut `link` to `target`, carrying `app_id`. COM must be set up on
// the calling thread.
HRESULT write_shortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                       const std::wstring& app_id);

}  // namespace civora::windows_host
