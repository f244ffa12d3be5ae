/*
 * Test helpers for signing: paths of the checked-in test key, the minisign command-line tool run
 * through the shell to make keys and signatures, binary file reads and writes, base64 through
 * OpenSSL, and fresh temporary folders.
 */
#include "tests/unit/core/update/signing.hpp"

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace parvel::test {
namespace {

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Output is discarded and stdin is /dev/null, so a prompt cannot wait for input; any nonzero
// status throws.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

}  // namespace

KeyPair test_key() {
    return {std::filesystem::path(PARVEL_TEST_KEYS) / "test-minisign.pub",
            std::filesystem::path(PARVEL_TEST_KEYS) / "test-minisign.key"};
}

KeyPair new_key(const std::filesystem::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    // -W makes a key with no password and -f overwrites an existing pair.
    run("minisign -G -W -f -p " + quoted(k.public_file) + " -s " + quoted(k.secret_file));
    return k;
}

std::filesystem::path sign(const KeyPair& key, const std::filesystem::path& file, bool legacy,
                           std::string_view trusted_comment) {
    // Numbers each signature file, so signing the same file twice gives two files.
    static std::atomic<int> made{0};  // a file of its own for each signature
    const auto sig = std::filesystem::path(file.string() + "." + std::to_string(made++) + ".minisig");
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(key.secret_file) + " -m " + quoted(file) +
        " -x " + quoted(sig) + " -t '" + std::string(trusted_comment) + "'");
    return sig;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 padded characters per 3 bytes plus a NUL, hence the extra 1; 5
    // bytes need 4 * ((5 + 2) / 3) = 8 characters in a 9-character buffer.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string unbase64(std::string_view text) {
    // EVP_DecodeBlock gives 3 bytes per 4 characters and returns a negative count on bad input.
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("not base64");
    // For example, 8 characters ending in == give n = 6, trimmed to 4.
    std::size_t size = static_cast<std::size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;  // DecodeBlock keeps the padding's zeros
    out.resize(size);
    return out;
}

std::filesystem::path fresh_dir(const std::string& tag) {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so each call gets a
    // new one.
    std::string pattern = (std::filesystem::temp_directory_path() / ("parvel-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

}  // namespace parvel::test
