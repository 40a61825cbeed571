#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace civora::linux_host {

// The text of a small regular file that the program keeps in the user's folders, or an empty
// text. Anything can be put there: a FIFO would hold the start for ever, a device or a huge file
// be read whole, so only a regular file of at most `limit` bytes is read.
std::string read_user_file(const std::filesystem::path& file, std::size_t limit);

// Replaces `file` by `text` at once (written aside, then renamed over it), so that a crash or a
// full disk leaves the old text or the new one, never half of it; makes its folder when missing.
// Says on stderr why it failed, naming `what`.
bool write_user_file(const std::filesystem::path& file, std::string_view text,
                     std::string_view what);

// Removes `file`; true when it is gone (or never was).
bool remove_user_file(const std::filesystem::path& file, std::string_view what);

}  // namespace civora::linux_host
