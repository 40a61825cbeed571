#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace civora {

// One file of the front end, compressed with Brotli when the program was built.
struct StoredFile {
    std::string_view path;  // from the origin's root, starting with "/"
    std::span<const std::uint8_t> compressed;
    std::size_t size;  // plain size, checked after decompression
};

// Generated at build time (see tools/pack_files.cpp).
std::span<const StoredFile> civora_stored_files();
std::span<const StoredFile> civora_stored_icons();

class FileTable {
  public:
    explicit FileTable(std::span<const StoredFile> files) : files_(files) {}

    const StoredFile* find(std::string_view path) const;
    std::span<const StoredFile> files() const { return files_; }

  private:
    std::span<const StoredFile> files_;  // sorted by path
};

// Turns the path of a request into a table key: percent-escapes decoded, one trailing "/"
// dropped, the empty path meaning the document. Malformed escapes give nullopt.
std::optional<std::string> normalise_path(std::string_view request_path);

std::string_view content_type_for(std::string_view path);

// Decompresses into a new buffer; nullopt when the stream is damaged or its size is not the
// recorded one.
std::optional<std::vector<std::uint8_t>> decompress(const StoredFile& file);

struct FileResponse {
    int status;
    std::string_view content_type;  // empty for 404
    std::vector<std::uint8_t> body;
};

// The answer to a request of the page for one path of its origin.
FileResponse answer_request(const FileTable& table, std::string_view request_path);

}  // namespace civora
