#pragma once
// The page's files, brotli-compressed into a table at build time, and how a request is answered
// from it. No GTK here, so the lookup is testable on its own.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvel::page {

struct PageFile {
    std::string_view path;    // "/index.html", "/assets/index-XXXX.js", ...
    std::string_view brotli;  // the file's bytes, compressed
    std::size_t size;         // length once decompressed
};

struct PageAssets {
    std::span<const PageFile> files;
    std::string_view script_hash;  // "'sha256-<base64>'" of the page script
};

// The table compiled into the program (generated from the page build).
const PageAssets& packaged_assets();

// The file that answers a request path: the path itself, then with ".html", then with
// "/index.html", then the document. Null only when the table has no document either.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view request_path);

std::string_view content_type_for(std::string_view path);
bool is_document(std::string_view path);

// The stored bytes, decompressed anew; none when they do not decompress to the recorded size.
std::optional<std::string> decompress(const PageFile& file);

// The policy with `script_hash` added to its script-src directive.
std::string policy_with_script_hash(std::string_view policy, std::string_view script_hash);

}  // namespace parvel::page
