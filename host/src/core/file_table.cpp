/*
 * Answers the page's requests from the build-time table of Brotli-compressed files. A request path
 * is percent-decoded and normalised into a key, found by binary search, decompressed into a fresh
 * buffer, and given a type from its extension. The table holds only the span it was given, so
 * lookups work only if that span is sorted by path.
 */
#include "core/file_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace civora {

// lower_bound needs files_ sorted by path; in an unsorted table a file that exists can be missed.
const StoredFile* FileTable::find(std::string_view path) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const StoredFile& f, std::string_view p) { return f.path < p; });
    return it != files_.end() && it->path == path ? &*it : nullptr;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> normalise_path(std::string_view request_path) {
    std::string path;
    path.reserve(request_path.size());
    for (std::size_t i = 0; i < request_path.size(); ++i) {
        char c = request_path[i];
        if (c != '%') {
            path += c;
            continue;
        }
        // A '%' needs two characters after it, so "%4" at the end gives nullopt.
        if (i + 2 >= request_path.size()) return std::nullopt;
        int hi = hex_value(request_path[i + 1]);
        int lo = hex_value(request_path[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" decodes to '/', so an escaped slash matches the same key as a plain one.
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Only one trailing slash is dropped: "/docs/" becomes "/docs", and "/" becomes empty and then
    // "/index.html".
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return std::string("/index.html");
    if (path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    // The extension comes from the last segment only, so "/a.b/file" has none and gets
    // application/octet-stream.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = name.substr(dot);
        for (const auto& [suffix, type] : kTypes) {
            if (ext == suffix) return type;
        }
    }
    return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> decompress(const StoredFile& file) {
    std::vector<std::uint8_t> out(file.size);
    std::size_t size = out.size();
    // An empty file still has a one-byte stream; the decoder wants a non-null output pointer.
    std::uint8_t scratch = 0;
    auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                                          out.empty() ? &scratch : out.data());
    // A stream that fails to decode, or decodes to a size other than the recorded one, is refused.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
    return out;
}

FileResponse answer_request(const FileTable& table, std::string_view request_path) {
    auto path = normalise_path(request_path);
    const StoredFile* file = path ? table.find(*path) : nullptr;
    // An unknown path and a malformed escape both answer 404; only a stored file that fails to
    // decompress gives 500.
    if (file == nullptr) return {404, {}, {}};
    auto body = decompress(*file);
    if (!body) return {500, {}, {}};
    return {200, content_type_for(file->path), std::move(*body)};
}

}  // namespace civora
