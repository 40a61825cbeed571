#include "linux/notification_icon.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

namespace {

namespace fs = std::filesystem;

// Whether an icon theme finds `identifier`: programs install their icon into the fallback theme,
// hicolor, of one of the data folders.
bool installed_in_theme(std::string_view identifier) {
    std::vector<fs::path> bases{g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
        bases.emplace_back(*dir);
    }
    const std::string name(identifier);
    for (const fs::path& base : bases) {
        // Unreadable folders are passed over, never thrown out of: the icon is not worth a start.
        std::error_code error;
        fs::directory_iterator size(base / "icons" / "hicolor", error);
        for (; !error && size != fs::directory_iterator(); size.increment(error)) {
            for (const char* extension : {".png", ".svg"}) {
                std::error_code missing;
                if (fs::is_regular_file(size->path() / "apps" / (name + extension), missing)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The width that a PNG's header states, or nothing for what is not a PNG.
std::optional<std::uint32_t> png_width(const std::vector<std::uint8_t>& png) {
    static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
        return std::nullopt;
    }
    return (std::uint32_t{png[16]} << 24) | (std::uint32_t{png[17]} << 16) |
           (std::uint32_t{png[18]} << 8) | std::uint32_t{png[19]};
}

std::optional<std::vector<std::uint8_t>> largest_image(const FileTable& icons) {
    std::optional<std::vector<std::uint8_t>> largest;
    std::uint32_t largest_width = 0;
    for (const StoredFile& file : icons.files()) {
        auto png = decompress(file);
        if (!png) continue;
        auto width = png_width(*png);
        if (width && *width > largest_width) {
            largest_width = *width;
            largest = std::move(png);
        }
    }
    return largest;
}

// The file:// address of the image written under the user's runtime folder, or nothing.
std::optional<std::string> written_image(std::string_view identifier, const FileTable& icons) {
    auto png = largest_image(icons);
    if (!png) return std::nullopt;
    const fs::path folder = fs::path(g_get_user_runtime_dir()) / std::string(identifier);
    const fs::path file = folder / "notification-icon.png";
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        const int cause = errno;
        std::cerr << "civora: no folder for the notification icon: " << folder << ": "
                  << g_strerror(cause) << '\n';
        return std::nullopt;
    }
    GError* raw_error = nullptr;
    // g_file_set_contents writes a temporary file and renames it over the old one: a second copy
    // of the program starting at the same moment never leaves a half-written image.
    bool written = g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png->data()),
                                       static_cast<gssize>(png->size()), &raw_error);
    GErrorPtr error(raw_error);
    if (!written) {
        std::cerr << "civora: the notification icon could not be written to " << file << ": "
                  << (error ? error->message : "?") << '\n';
        return std::nullopt;
    }
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    return uri ? std::optional<std::string>(uri.get()) : std::nullopt;
}

}  // namespace

std::string notification_icon(std::string_view identifier, const FileTable& icons) {
    if (installed_in_theme(identifier)) return std::string(identifier);
    // Should the image not be written, the name still serves a desktop that knows it.
    return written_image(identifier, icons).value_or(std::string(identifier));
}

}  // namespace civora::linux_host
