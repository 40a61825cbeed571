/*
 * Checks the pieces that serve the app's bundled files: path normalisation, content types chosen
 * by extension, exact-key lookup and request answering. A fixture compresses plain texts with the
 * Brotli encoder, so each StoredFile carries a path, a compressed stream and the plain size.
 * answer_request is expected to return the original bytes with a status and type: 404 for paths
 * that are unknown or can't be decoded, and 500 for a stream whose content or declared size
 * doesn't hold up.
 */
#include "core/file_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace civora {
namespace {

// The buffer starts at the encoder's worst-case bound plus slack. BrotliEncoderCompress writes the
// real length back into size, and the resize trims to it. A failed compression is only recorded as
// a test failure; the buffer is still returned.
std::vector<std::uint8_t> brotli(std::string_view plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

struct Fixture {
    std::vector<std::string> contents;
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<StoredFile> files;

    // Both reserves keep the vectors from reallocating while files is built, so each stream keeps
    // its address after files takes it by streams.back().
    Fixture(std::initializer_list<std::pair<std::string_view, std::string>> entries) {
        contents.reserve(entries.size());
        streams.reserve(entries.size());
        for (const auto& [path, text] : entries) {
            contents.push_back(text);
            streams.push_back(brotli(text));
            files.push_back({path, streams.back(), text.size()});
        }
    }
};

// Built once and shared by every test. It holds an empty file and a name with a space, to exercise
// decoding and zero-length bodies.
const Fixture& sample() {
    static const Fixture fixture{
        {"/assets/app.js", "console.log('app');"},
        {"/assets/style.css", "body{margin:0}"},
        {"/assets/with space.txt", "spaced"},
        {"/empty.txt", ""},
        {"/index.html", "<!doctype html><title>t</title>"},
    };
    return fixture;
}

TEST(NormalisePath, DecodesDropsTrailingSlashAndDefaultsToTheDocument) {
    struct Case {
        std::string_view raw;
        std::optional<std::string> expected;
    };
    // An empty path or "/" falls back to the document. One trailing slash is dropped, even a
    // decoded %2F. A missing leading slash is added. Escapes are decoded without changing case, so
    // "/%61ssets/%41pp.JS" gives "/assets/App.JS". A bad or cut escape gives no path at all.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/", "/assets"},
        {"/assets/with%20space.txt", "/assets/with space.txt"},
        {"/%61ssets/%41pp.JS", "/assets/App.JS"},
        {"/index.html%2F", "/index.html"},
        {"index.html", "/index.html"},
        {"/bad%zz", std::nullopt},
        {"/cut%4", std::nullopt},
        {"/cut%", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalise_path(c.raw), c.expected) << "path: " << c.raw;
    }
}

TEST(ContentType, FollowsTheExtensionOfTheName) {
    // Only the extension of the last segment counts: "/assets.js/readme" has a dot only in a
    // directory name and gets the generic type.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-Ddb1fohx.js", "text/javascript"},
        {"/assets/index-B2lEzlUj.css", "text/css"},
        {"/sw.js", "text/javascript"},
        {"/manifest.webmanifest", "application/manifest+json"},
        {"/assets.js/readme", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(FileTable, FindsOnlyExactKeys) {
    FileTable table(sample().files);
    ASSERT_NE(table.find("/assets/app.js"), nullptr);
    EXPECT_EQ(table.find("/assets/app.js")->path, "/assets/app.js");
    // Lookup neither folds case nor normalises, so every one of these near-misses finds nothing.
    for (std::string_view miss :
         {"/assets/app", "/ASSETS/app.js", "assets/app.js", "/assets", "/index.html/", "/zzz"}) {
        EXPECT_EQ(table.find(miss), nullptr) << miss;
    }
}

TEST(AnswerRequest, ServesDecompressedBytesWithTheirType) {
    FileTable table(sample().files);
    struct Case {
        std::string_view request;
        int status;
        std::string_view type;
        std::string body;
    };
    // Requests go through normalisation first: "/assets/style.css/" is served, while "/assets/"
    // becomes "/assets", which is not a key, and so gives 404. An empty type goes with each error
    // status.
    const Case cases[] = {
        {"/", 200, "text/html", "<!doctype html><title>t</title>"},
        {"", 200, "text/html", "<!doctype html><title>t</title>"},
        {"/assets/app.js", 200, "text/javascript", "console.log('app');"},
        {"/assets/style.css/", 200, "text/css", "body{margin:0}"},
        {"/assets/with%20space.txt", 200, "text/plain", "spaced"},
        {"/empty.txt", 200, "text/plain", ""},
        {"/manifest.webmanifest", 404, "", ""},
        {"/assets/", 404, "", ""},
        {"/bad%zz", 404, "", ""},
    };
    for (const auto& c : cases) {
        auto response = answer_request(table, c.request);
        EXPECT_EQ(response.status, c.status) << c.request;
        EXPECT_EQ(response.content_type, c.type) << c.request;
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body) << c.request;
    }
}

TEST(AnswerRequest, ReportsADamagedStreamInsteadOfServingIt) {
    auto stream = brotli("some text that is long enough to matter");
    // The plain text is 39 bytes long. Declaring 5 must be caught rather than served as a short
    // body.
    const StoredFile wrong_size[] = {{"/a.txt", stream, 5}};
    EXPECT_EQ(answer_request(FileTable(wrong_size), "/a.txt").status, 500);

    auto cut = stream;
    cut.resize(cut.size() / 2);
    // The declared size is right here, but half a stream can't decode to it.
    const StoredFile truncated[] = {{"/a.txt", cut, 39}};
    EXPECT_EQ(answer_request(FileTable(truncated), "/a.txt").status, 500);
}

}  // namespace
}  // namespace civora
