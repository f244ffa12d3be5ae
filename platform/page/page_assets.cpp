/*
 * Answers page requests from the compressed file table. find_page_file maps a request path to an
 * entry, content_type_for and is_document classify it by suffix, and decompress yields its bytes.
 * policy_with_script_hash adds the packaged script's hash to the policy's script-src directive.
 */
#include "platform/page/page_assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace parvel::page {

namespace {

const PageFile* find_exact(std::span<const PageFile> files, std::string_view path) {
    for (const PageFile& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const PageFile* find_page_file(std::span<const PageFile> files, std::string_view request_path) {
    std::string path(request_path);
    // A trailing slash is dropped, an empty path means the document and a leading slash is added:
    // "docs/" becomes "/docs", then tries "/docs", "/docs.html", "/docs/index.html".
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) path = "index.html";
    if (path.front() != '/') path.insert(path.begin(), '/');

    for (const std::string& candidate : {path, path + ".html", path + "/index.html"})
        if (const PageFile* f = find_exact(files, candidate)) return f;
    return find_exact(files, "/index.html");
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    for (const auto& [ext, type] : kTypes)
        if (ends_with(path, ext)) return type;
    return "application/octet-stream";
}

bool is_document(std::string_view path) { return ends_with(path, ".html"); }

std::optional<std::string> decompress(const PageFile& file) {
    // The buffer has exactly the recorded size, so longer output makes the decoder fail and
    // shorter output fails the size check.
    std::string out(file.size, '\0');
    std::size_t out_size = out.size();
    const auto result = BrotliDecoderDecompress(file.brotli.size(),
                                                reinterpret_cast<const uint8_t*>(file.brotli.data()),
                                                &out_size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) return std::nullopt;
    return out;
}

std::string policy_with_script_hash(std::string_view policy, std::string_view script_hash) {
    std::string out(policy);
    if (script_hash.empty()) return out;
    constexpr std::string_view kDirective = "script-src";
    // The directive's name stands at the start or after "; ".
    std::size_t at = 0;
    while ((at = out.find(kDirective, at)) != std::string::npos) {
        // A start or a preceding "; " rules out matches inside other text, and the next check
        // rules out longer names such as "script-src-elem".
        const bool starts = at == 0 || out.compare(at - 2, 2, "; ") == 0;
        const std::size_t after = at + kDirective.size();
        if (starts && (after == out.size() || out[after] == ' ' || out[after] == ';')) break;
        at = after;
    }
    // No script-src directive: one holding only the hash is appended.
    if (at == std::string::npos) return out + "; script-src " + std::string(script_hash);
    const std::size_t end = out.find(';', at);
    // The hash goes before the directive's semicolon: "script-src 'self'; img-src" becomes
    // "script-src 'self' H; img-src".
    out.insert(end == std::string::npos ? out.size() : end, " " + std::string(script_hash));
    return out;
}

}  // namespace parvel::page
