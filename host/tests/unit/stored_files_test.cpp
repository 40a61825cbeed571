// Checks the table compiled into the release program against the folder it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "core/file_table.hpp"

namespace civora {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes with no newline translation, for a byte-for-byte comparison
// with the decompressed copy.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoredFiles, HoldEveryFileOfTheBuildOutputAndDecompressToItsBytes) {
    // CIVORA_DIST_DIR is a build-time macro naming the folder the table was built from, so the
    // test fails when that folder changes without a rebuild.
    const fs::path root = CIVORA_DIST_DIR;
    FileTable table(civora_stored_files());
    std::set<std::string> on_disk;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        const std::string key = "/" + item.path().lexically_relative(root).generic_string();
        on_disk.insert(key);
        const StoredFile* stored = table.find(key);
        ASSERT_NE(stored, nullptr) << key << " is not stored; rebuild the host";
        auto plain = decompress(*stored);
        ASSERT_TRUE(plain.has_value()) << key;
        EXPECT_EQ(*plain, read_file(item.path())) << key << " differs from the stored copy";
    }
    std::set<std::string> stored_keys;
    for (const auto& f : table.files()) stored_keys.insert(std::string(f.path));
    // Comparing both sets also catches stored files that are no longer on disk, which the first
    // loop alone would miss.
    EXPECT_EQ(stored_keys, on_disk);
    EXPECT_TRUE(on_disk.contains("/index.html"));
}

TEST(StoredFiles, ServeTheDocumentAtTheRoot) {
    FileTable table(civora_stored_files());
    // answer_request maps the bare root to index.html and labels it text/html.
    auto response = answer_request(table, "/");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, read_file(fs::path(CIVORA_DIST_DIR) / "index.html"));
}

TEST(StoredIcons, HoldOnePngPerWindowIconSize) {
    FileTable icons(civora_stored_icons());
    for (int size : {16, 24, 32, 48, 64, 256}) {
        const std::string key = "/icon-" + std::to_string(size) + ".png";
        const StoredFile* icon = icons.find(key);
        ASSERT_NE(icon, nullptr) << key;
        auto png = decompress(*icon);
        // More than 24 bytes keeps the width read at offset 16 and the height read at offset 20
        // inside the data. Bytes 1 to 3 of a PNG signature spell PNG.
        ASSERT_TRUE(png && png->size() > 24) << key;
        EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG") << key;
        // Width and height sit big-endian in the IHDR chunk.
        auto be32 = [&](std::size_t at) {
            return ((*png)[at] << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) |
                   (*png)[at + 3];
        };
        // Width and height must both equal the size in the key, so each icon is square: for
        // /icon-48.png, bytes 16 to 19 and 20 to 23 both read 48.
        EXPECT_EQ(be32(16), size) << key;
        EXPECT_EQ(be32(20), size) << key;
    }
}

}  // namespace
}  // namespace civora
