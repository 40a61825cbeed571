/*
 * Reads, replaces and removes the small files kept in the user's folders. Reading takes only a
 * regular file within the limit. Writing goes through GLib's consistent replace, in a folder only
 * the owner may open. Failures to write or remove are told on stderr.
 */
#include "linux/user_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "linux/glib_ptr.hpp"

namespace civora::linux_host {

std::string read_user_file(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer, and O_NOFOLLOW refuses a
    // symlink as the last part of the path; a failed open gives an empty text.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size <= static_cast<off_t>(limit)) {
        // One byte more than allowed tells a file that grew since.
        text.resize(limit + 1);
        std::size_t length = 0;
        while (length < text.size()) {
            const ssize_t got = read(fd, text.data() + length, text.size() - length);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            length += static_cast<std::size_t>(got);
        }
        // If all limit + 1 bytes were read, the file has outgrown the limit and nothing is
        // returned; with a limit of 4, a fifth byte read empties the text.
        text.resize(length > limit ? 0 : length);
    }
    close(fd);
    return text;
}

bool write_user_file(const std::filesystem::path& file, std::string_view text,
                     std::string_view what) {
    const std::string folder = file.parent_path().string();
    GError* raw_error = nullptr;
    if (g_mkdir_with_parents(folder.c_str(), 0700) == 0 &&
        g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw_error)) {
        return true;
    }
    // raw_error stays null when the folder could not be made, which is how the message below tells
    // the two failures apart.
    GErrorPtr error(raw_error);
    std::cerr << "civora: " << what << " could not be kept in " << file << ": "
              << (error ? error->message : "cannot create the folder") << '\n';
    return false;
}

bool remove_user_file(const std::filesystem::path& file, std::string_view what) {
    if (unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    std::cerr << "civora: " << what << " could not be removed from " << file << ": "
              << std::strerror(errno) << '\n';
    return false;
}

}  // namespace civora::linux_host
