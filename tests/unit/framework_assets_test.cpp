// Asset lookup: path forms, path safety, decompression and content types.
#include <gtest/gtest.h>

#include "brotli_text.hpp"

#include "framework/assets.hpp"

using framework::AssetEntry;
using framework::AssetSet;

namespace {

// Members initialise in declaration order, so the compressed vectors must stay above the set that
// is built from them. The third value of an entry is its decompressed size: 15 for "<!doctype
// html>", 0 for the empty font.
struct Fixture {
    std::vector<std::uint8_t> index = compress("<!doctype html>");
    std::vector<std::uint8_t> font = compress("");
    std::vector<std::uint8_t> spaced = compress("x");
    AssetSet set{{{"/index.html", index, 15}, {"/vendor/katex/fonts/KaTeX_Main-Regular.woff2", font, 0},
                  {"/dir/a b.js", spaced, 1}}};
};

}  // namespace

TEST(AssetSet, FindsPathsInTheirRequestedForms) {
    Fixture f;
    // Each form reduces to the same stored path: a missing leading slash is supplied, the query or
    // fragment is dropped, and %69 decodes to "i".
    const char* index_forms[] = {"/index.html", "index.html", "/index.html?v=2", "/index.html#top", "/%69ndex.html"};
    for (const char* form : index_forms) {
        const AssetEntry* entry = f.set.find(form);
        // A null entry must end the test here, because the next line dereferences it.
        ASSERT_NE(entry, nullptr) << form;
        EXPECT_EQ(entry->path, "/index.html");
    }
    ASSERT_NE(f.set.find("/dir/a%20b.js"), nullptr);
    ASSERT_NE(f.set.find("vendor/katex/fonts/KaTeX_Main-Regular.woff2"), nullptr);
}

TEST(AssetSet, RefusesPathsThatLeaveTheRootOrNameNothing) {
    Fixture f;
    // Paths with dot segments are refused rather than normalised: "/dir/../index.html" would
    // otherwise resolve to an existing entry. Escaped dots (%2e in either case) count as dots, and
    // a malformed or cut-off escape ("%zz", a final "%") refuses the whole path. Matching is
    // case-sensitive.
    const char* refused[] = {"/", "", "/../index.html", "/dir/../index.html", "/%2e%2e/index.html",
                             "/dir/%2E%2E/index.html", "//index.html", "/./index.html", "/index.html/",
                             "/%zz", "/index.html%", "/INDEX.HTML", "/missing.js", "/dir\\..\\index.html",
                             "/index.html%00"};
    for (const char* path : refused) EXPECT_EQ(f.set.find(path), nullptr) << path;
}

TEST(AssetSet, ReadsTheDecompressedBytes) {
    Fixture f;
    EXPECT_EQ(AssetSet::read(*f.set.find("/index.html")), "<!doctype html>");
    // An empty asset reads as an empty string, which is distinct from the nullopt of a failed
    // read.
    EXPECT_EQ(AssetSet::read(*f.set.find("/vendor/katex/fonts/KaTeX_Main-Regular.woff2")), "");
    // The data is sound but unpacks to 15 bytes, so a declared size of 3 makes the read fail
    // instead of returning a shortened text.
    AssetEntry wrong_size{"/x", f.index, 3};
    EXPECT_EQ(AssetSet::read(wrong_size), std::nullopt);
    std::vector<std::uint8_t> garbage{1, 2, 3, 4};
    EXPECT_EQ(AssetSet::read(AssetEntry{"/y", garbage, 4}), std::nullopt);
}

TEST(ContentTypes, FollowTheExtension) {
    // The last extension decides, in any letter case: "/x.js.map" is JSON and "/icon.PNG" an
    // image. A dot in a folder name does not count, so "/dir.d/file" gets the fallback type, as
    // does a name without a dot.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/main.js", "text/javascript; charset=utf-8"},
        {"/a/worker.mjs", "text/javascript; charset=utf-8"},
        {"/vendor/katex/katex.min.css", "text/css; charset=utf-8"},
        {"/data.json", "application/json"},
        {"/icon.svg", "image/svg+xml"},
        {"/icon.PNG", "image/png"},
        {"/favicon.ico", "image/x-icon"},
        {"/f.woff2", "font/woff2"},
        {"/f.woff", "font/woff"},
        {"/f.ttf", "font/ttf"},
        {"/vendor/Reicon-LICENSE.txt", "text/plain; charset=utf-8"},
        {"/vendor/fonts/README.md", "text/markdown; charset=utf-8"},
        {"/x.js.map", "application/json"},
        {"/m.wasm", "application/wasm"},
        {"/vendor/DOMPurify-LICENSE", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(framework::content_type_for(path), type) << path;
}
