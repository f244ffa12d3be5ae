/*
 * Parses minisign public keys and signatures from the base64 of their files and checks a file
 * against them with OpenSSL's Ed25519. Both readers decode the outer base64, split it into lines,
 * check the comment prefixes and decode the inner lines into fixed-size fields; any fault gives
 * one fixed text. verify_file first requires matching key ids. It then checks the global signature
 * over the signature bytes plus the trusted comment. Only after that does it check the file's own
 * signature, over its BLAKE2b-512 digest or over the mapped file bytes.
 */
#include "core/update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace parvel::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
const std::string kBadKey = "the update key cannot be read";
const std::string kBadSignature = "the update's signature cannot be read";

// Standard base64 with its padding, nothing else (no white space, no other alphabet).
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Padded base64 comes in groups of four characters, so any other length is refused before any
    // decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    // Each character adds six bits, and a byte goes out whenever eight are held: four characters
    // with one '=' carry 18 bits, giving two bytes and leaving two bits over.
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        const auto at = kAlphabet.find(text[i]);
        if (at == std::string_view::npos) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    // The bits left over by the padding must be zero, so one text means one value.
    if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// The lines of a decoded file: "\n" ends each, a "\r" before it is dropped, a last "\n" is optional.
std::vector<std::string> lines_of(const std::vector<unsigned char>& bytes) {
    std::vector<std::string> lines;
    std::string text(bytes.begin(), bytes.end());
    // A file ending in "\n" yields no empty last line, because the loop stops once `at` passes the
    // end; "a\n\nb" gives "a", "", "b".
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

bool ed25519_verify(const MinisignKey& key, const unsigned char* sig, const unsigned char* msg, std::size_t len) {
    // The key object is rebuilt from the 32 raw bytes on each call, and any OpenSSL failure reads
    // as a failed check rather than as an error.
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

// The file's BLAKE2b-512 digest, read piece by piece.
std::optional<std::array<unsigned char, 64>> blake2b_of(const std::filesystem::path& file) {
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
    std::vector<unsigned char> piece(64 * 1024);
    for (;;) {
        // A short read means either end of file or an error; ferror below tells the two apart.
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), in.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), piece.data(), n) != 1) return std::nullopt;
        if (n < piece.size()) break;
    }
    if (std::ferror(in.get())) return std::nullopt;
    std::array<unsigned char, 64> digest{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) return std::nullopt;
    return digest;
}

// The legacy kind signs the file itself: it is mapped, never copied into memory.
std::optional<bool> legacy_verify(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a zero length, so an empty file is verified as an empty message through a null
    // pointer.
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (size && map == MAP_FAILED) return std::nullopt;
    const bool ok = ed25519_verify(key, sig.signature.data(), static_cast<const unsigned char*>(map), size);
    if (size) ::munmap(map, size);
    return ok;
}

}  // namespace

boost::system::result<MinisignKey, std::string> read_public_key(std::string_view base64_file) {
    auto file = decode_base64(base64_file);
    if (!file) return kBadKey;
    const auto lines = lines_of(*file);
    // A key file is exactly one comment line and one key line; a trailing newline adds no third
    // line.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return kBadKey;
    auto raw = decode_base64(lines[1]);
    // The key line decodes to 42 bytes: the two-byte tag "Ed", an 8-byte key id, then the 32-byte
    // public key.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return kBadKey;
    MinisignKey key;
    std::copy_n(raw->begin() + 2, 8, key.id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

boost::system::result<MinisignSignature, std::string> read_signature(std::string_view base64_file) {
    auto file = decode_base64(base64_file);
    if (!file) return kBadSignature;
    const auto lines = lines_of(*file);
    // The four lines are: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return kBadSignature;
    auto raw = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // The signature line is 74 bytes (a two-byte tag, the 8-byte key id and the 64-byte
    // signature), and the global signature is 64 bytes alone.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return kBadSignature;
    MinisignSignature sig;
    if ((*raw)[0] != 'E' || ((*raw)[1] != 'D' && (*raw)[1] != 'd')) return kBadSignature;
    // "ED" marks a signature over the file's BLAKE2b-512 digest; "Ed" marks the legacy kind over
    // the file's own bytes.
    sig.prehashed = (*raw)[1] == 'D';
    std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
    sig.trusted_comment = lines[2].substr(kTrusted.size());
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

std::optional<std::string> verify_file(const MinisignKey& key, const MinisignSignature& sig,
                                       const std::filesystem::path& file) {
    // Checked first, so a signature made with another key fails with its own message before any
    // Ed25519 work.
    if (sig.key_id != key.id) return "the update is signed with another key";
    // The global signature covers the 64 signature bytes followed by the trusted comment as it
    // stands after its prefix.
    std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!ed25519_verify(key, sig.global_signature.data(), signed_comment.data(), signed_comment.size()))
        return "the update's global signature does not verify";
    // Empty means the file could not be read or hashed; false means it was read but the signature
    // did not match.
    std::optional<bool> ok;
    if (sig.prehashed) {
        if (auto digest = blake2b_of(file)) ok = ed25519_verify(key, sig.signature.data(), digest->data(), digest->size());
    } else {
        ok = legacy_verify(key, sig, file);
    }
    if (!ok) return "the download cannot be read for its signature check";
    if (!*ok) return "the update's signature does not match the download";
    return std::nullopt;
}

}  // namespace parvel::update
