#pragma once
// Update files signed by Debian's minisign, an implementation independent of ours, with the test
// key pair under tests/keys (or a pair made on the spot).
#include <filesystem>
#include <string>
#include <string_view>

namespace parvel::test {

struct KeyPair {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
};

// The pair test builds trust.
KeyPair test_key();
// A fresh pair in `dir`.
KeyPair new_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` with minisign: the path of a new signature file.
std::filesystem::path sign(const KeyPair& key, const std::filesystem::path& file, bool legacy = false,
                           std::string_view trusted_comment = "parvel test update");

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);
// A new empty folder under the system's temporary folder.
std::filesystem::path fresh_dir(const std::string& tag);

}  // namespace parvel::test
