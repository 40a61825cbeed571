/*
 * Gives the program a folder under the user's local application data and keeps small files there.
 * user_folder asks the shell for the base folder and creates the product's subfolder,
 * read_user_file refuses a file over a size limit, and write_user_file writes beside the target
 * and then renames over it.
 */
#include "windows/user_folder.hpp"

#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/shell.hpp"

namespace civora::windows_host {

std::filesystem::path user_folder(std::string_view product_name) {
    PWSTR base = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
    if (FAILED(result)) {
        CoTaskMemFree(base);
        throw StartupError("the user's local application data folder is unknown");
    }
    std::filesystem::path folder(base);
    CoTaskMemFree(base);
    // The name's bytes are taken as UTF-8, so a non-ASCII product name keeps its characters in the
    // wide-character path.
    folder /= std::filesystem::path(std::u8string(product_name.begin(), product_name.end()));
    std::error_code error;
    // Taking an error_code keeps this from throwing, and an existing folder is not an error; only
    // a real failure reaches the StartupError below.
    std::filesystem::create_directories(folder, error);
    if (error) throw StartupError("cannot make " + folder.string() + ": " + error.message());
    return folder;
}

std::optional<std::string> read_user_file(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text;
    // One byte more than allowed is read so that an oversized file can be told apart: with limit
    // 4, a 5-byte file gives gcount 5 and is refused, while a 3-byte file gives 3 and is kept.
    text.resize(limit + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets only failbit, which is expected here; bad alone means the read itself
    // broke.
    if (file.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > limit) return std::nullopt;
    return text;
}

bool write_user_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path partial = path;
    partial += L".new";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A stream that failed to open or to write tests false here. The closing brace closes the
        // file before the rename.
        if (!file.flush()) return false;
    }
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace civora::windows_host
