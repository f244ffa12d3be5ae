/*
 * Tests the page's packaged files: how a request path is resolved against a table of PageFile
 * entries, with fallbacks to the document, which content type and document flag each extension
 * gets, how stored Brotli bytes are inflated and checked against a recorded size, and how a script
 * hash is put into the security policy. Each PageFile is built in brace order as path, stored
 * bytes and recorded original size. The compression helper uses the Brotli encoder directly, so
 * decompress is checked against data made by the library itself.
 */
#include "platform/page/packaged_config.hpp"
#include "platform/page/page_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace parvel::page {
namespace {

// Compresses at quality 5 with window 22. The buffer starts at the encoder's worst-case bound plus
// slack, and is then cut to the length the encoder writes back through `size`.
std::string brotli(const std::string& in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                                      &size, reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// Only the paths matter here. Stored bytes and sizes stay empty because the lookup tests never
// decompress. /index.html is what unknown requests fall back to, and /docs/index.html lets a
// folder request find its index.
const std::vector<PageFile> kTable{
    {"/index.html", "", 0},
    {"/assets/index-AB12cd34.js", "", 0},
    {"/assets/style-EF56gh78.css", "", 0},
    {"/about.html", "", 0},
    {"/docs/index.html", "", 0},
};

// Each case pairs a request with the entry it must resolve to. The empty and root requests, a
// missing leading slash, trailing slashes, an added .html and a folder's index.html all resolve.
// Anything else, including any difference in letter case or a bare folder like /assets/, lands on
// /index.html.
TEST(PageAssets, RequestPathFindsFileWithFallbacks) {
    const struct {
        const char* request;
        const char* served;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/assets/index-AB12cd34.js", "/assets/index-AB12cd34.js"},
        {"/assets/index-AB12cd34.js/", "/assets/index-AB12cd34.js"},  // one trailing "/" goes
        {"/assets/style-EF56gh78.css", "/assets/style-EF56gh78.css"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/nope", "/index.html"},
        {"/assets/", "/index.html"},
        {"/assets/index-ab12cd34.js", "/index.html"},  // names match exactly
        {"/ASSETS/index-AB12cd34.js", "/index.html"},
        {"/index.html//", "/index.html"},
    };
    for (const auto& c : cases) {
        const PageFile* f = find_page_file(kTable, c.request);
        // ASSERT ends the loop at the first request that finds nothing, so f is never dereferenced
        // when it is null.
        ASSERT_NE(f, nullptr) << c.request;
        EXPECT_EQ(f->path, c.served) << "request \"" << c.request << "\"";
    }
}

// This table has no document to fall back to, so an unknown path and even the root give nullptr,
// while an exact path still resolves.
TEST(PageAssets, WithoutADocumentAnUnknownPathFindsNothing) {
    const std::vector<PageFile> no_document{{"/assets/a.js", "", 0}};
    EXPECT_EQ(find_page_file(no_document, "/nope"), nullptr);
    EXPECT_EQ(find_page_file(no_document, "/"), nullptr);
    EXPECT_NE(find_page_file(no_document, "/assets/a.js"), nullptr);
}

// The type goes by the final extension. A name with no dot, like /html, and a .map file both get
// application/octet-stream. Of these cases only /index.html is a document.
TEST(PageAssets, ContentTypeByExtension) {
    const struct {
        const char* path;
        const char* type;
        bool document;
    } cases[] = {
        {"/index.html", "text/html", true},
        {"/assets/index-AB12cd34.js", "text/javascript", false},
        {"/assets/style-EF56gh78.css", "text/css", false},
        {"/x.svg", "image/svg+xml", false},
        {"/x.png", "image/png", false},
        {"/x.json", "application/json", false},
        {"/html", "application/octet-stream", false},
        {"/x.js.map", "application/octet-stream", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
        EXPECT_EQ(is_document(c.path), c.document) << c.path;
    }
}

TEST(PageAssets, DecompressesStoredBytesAndRefusesDamage) {
    std::string original = "<!doctype html><title>Parvel</title>";
    // Repeating 2000 numbered lines of non-ASCII UTF-8 text gives the input enough redundancy that
    // the compressed form is smaller, which the next assertion checks before anything else is
    // tested.
    for (int i = 0; i < 2000; ++i) original += "방송 " + std::to_string(i) + "\n";
    const std::string stored = brotli(original);
    ASSERT_LT(stored.size(), original.size());

    // With the exact recorded size, the whole original text comes back.
    EXPECT_EQ(decompress({"/index.html", stored, original.size()}), original);
    // A size that does not match the recorded one, truncated or garbled data: no bytes.
    EXPECT_EQ(decompress({"/index.html", stored, original.size() - 1}), std::nullopt);
    EXPECT_EQ(decompress({"/index.html", stored, original.size() + 1}), std::nullopt);
    EXPECT_EQ(decompress({"/index.html", std::string_view(stored).substr(0, stored.size() / 2), original.size()}),
              std::nullopt);
    // Flipping one byte near the start and one in the middle damages the stream in two places.
    std::string garbled = stored;
    garbled[garbled.size() / 2] ^= 0x5A;
    garbled[1] ^= 0x33;
    EXPECT_EQ(decompress({"/index.html", garbled, original.size()}), std::nullopt);
    // An empty file with recorded size 0 yields an empty string rather than nullopt, so empty
    // content stays distinct from failure.
    EXPECT_EQ(decompress({"/empty.txt", brotli(""), 0}), "");
}

// For the shipped policy, the hash is appended at the end of its script-src directive, and every
// other directive keeps its place and text.
TEST(PageAssets, ScriptHashGoesIntoScriptSrc) {
    const std::string hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
    EXPECT_EQ(policy_with_script_hash(kSecurityPolicy, hash),
              "default-src 'self'; script-src 'self' " + hash +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; connect-src ipc: "
                  "http://ipc.localhost; font-src 'self' data:");
    // The hash is appended to an existing script-src even when that source is 'none'. Neither
    // script-src-elem nor noscript-src counts as script-src. A policy with no script-src gets ";
    // script-src H" added at the end.
    const struct {
        const char* policy;
        const char* expected;
    } cases[] = {
        {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'self' H"},
        {"script-src 'self'; img-src data:", "script-src 'self' H; img-src data:"},
        {"script-src-elem 'self'; script-src 'none'", "script-src-elem 'self'; script-src 'none' H"},
        {"default-src 'self'", "default-src 'self'; script-src H"},
        {"default-src 'self'; noscript-src x", "default-src 'self'; noscript-src x; script-src H"},
    };
    for (const auto& c : cases) EXPECT_EQ(policy_with_script_hash(c.policy, "H"), c.expected) << c.policy;
    // An empty hash leaves the policy exactly as it was, with no trailing space or empty
    // directive.
    EXPECT_EQ(policy_with_script_hash(kSecurityPolicy, ""), kSecurityPolicy);
}

}  // namespace
}  // namespace parvel::page
