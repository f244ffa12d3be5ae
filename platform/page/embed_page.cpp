// Build-time tool: turns the page build (dist/) into a C++ table of brotli-compressed files with
// the SHA-256 hash of the page script. Fails unless the build holds exactly one document, one
// script and one style sheet, with no inline script, and the document names the other two.
//   parvel_embed_page <dist dir> <output .cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;  // path in the page folder, with a leading "/"
    std::string bytes;
};

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "embed_page: " << why << "\n";
    std::exit(1);
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string compress(const std::string& in) {
    std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const uint8_t*>(in.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& script) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

bool has_ext(const std::string& key, const std::string& ext) {
    return key.size() > ext.size() && key.compare(key.size() - ext.size(), ext.size(), ext) == 0;
}

// Every <script ...> tag of the document must load a file: the policy allows no inline script.
void check_no_inline_script(const std::string& html) {
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1)) {
        const std::size_t end = lower.find('>', at);
        if (end == std::string::npos) fail("unterminated <script> tag in the document");
        const std::string tag = lower.substr(at, end - at);
        if (tag.find(" src=") == std::string::npos) fail("the document holds an inline script");
        const std::size_t close = lower.find("</script>", end);
        if (close == std::string::npos) fail("unterminated <script> element in the document");
        if (lower.find_first_not_of(" \t\r\n", end + 1) != close) fail("the document holds an inline script");
    }
}

// A string literal of octal escapes: exact for any byte, and cheap for the compiler.
void write_literal(std::ostream& out, const std::string& bytes) {
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 32 == 0) out << (i ? "\"\n    \"" : "\"");
        std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(bytes[i]));
        out << buf;
    }
    out << (bytes.empty() ? "\"\"" : "\"");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: parvel_embed_page <dist dir> <output .cpp>");
    const fs::path dist = argv[1];
    if (!fs::is_directory(dist)) fail(dist.string() + " is missing: build the page first (web/: npm run build)");

    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        files.push_back({"/" + fs::relative(entry.path(), dist).generic_string(), read_all(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    const File *html = nullptr, *js = nullptr, *css = nullptr;
    for (const File& f : files) {
        const File** slot = has_ext(f.key, ".html") ? &html : has_ext(f.key, ".js") ? &js : has_ext(f.key, ".css") ? &css : nullptr;
        if (!slot) fail("unexpected file in the page build: " + f.key);
        if (*slot) fail("more than one " + f.key.substr(f.key.rfind('.')) + " file in the page build: " + (*slot)->key + ", " + f.key);
        *slot = &f;
    }
    if (!html || !js || !css) fail("the page build must hold exactly one .html, one .js and one .css file");
    if (html->key != "/index.html") fail("the page document must be /index.html, found " + html->key);
    check_no_inline_script(html->bytes);
    for (const File* f : {js, css})
        if (html->bytes.find("\"" + f->key + "\"") == std::string::npos)
            fail("the document does not name " + f->key + " (stale page build?)");

    std::ostringstream out;
    out << "// Generated from the page build by parvel_embed_page. Do not edit.\n"
           "#include \"platform/page/page_assets.hpp\"\n\n"
           "namespace parvel::page {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "constexpr char kFile" << i << "[] =\n    ";
        write_literal(out, compress(files[i].bytes));
        out << ";\n\n";
    }
    out << "constexpr PageFile kFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {\"" << files[i].key << "\", {kFile" << i << ", sizeof kFile" << i << " - 1}, "
            << files[i].bytes.size() << "},\n";
    out << "};\n\n}  // namespace\n\n"
           "const PageAssets& packaged_assets() {\n"
           "    static constexpr PageAssets kAssets{kFiles, \""
        << script_hash(js->bytes) << "\"};\n    return kAssets;\n}\n\n}  // namespace parvel::page\n";

    // Written only when changed, so an unchanged page build recompiles nothing.
    const std::string text = out.str();
    const fs::path target = argv[2];
    if (fs::exists(target) && read_all(target) == text) return 0;
    std::ofstream o(target, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) fail("cannot write " + target.string());
    return 0;
}
