#pragma once
// minisign public keys and signatures, verified with OpenSSL: Ed25519 over the file itself (the
// legacy kind "Ed") or over its BLAKE2b-512 digest (the prehashed kind "ED"), and the global
// signature over the signature and its trusted comment.
#include <boost/system/result.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::update {

struct MinisignKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// From the base64 form of a public key file (its comment line and its key line).
boost::system::result<MinisignKey, std::string> read_public_key(std::string_view base64_file);

// From the base64 form of a signature file (four lines).
boost::system::result<MinisignSignature, std::string> read_signature(std::string_view base64_file);

// Empty when `file` is signed by `key` with `signature`; else why not, in one line.
std::optional<std::string> verify_file(const MinisignKey& key, const MinisignSignature& signature,
                                       const std::filesystem::path& file);

}  // namespace parvel::update
