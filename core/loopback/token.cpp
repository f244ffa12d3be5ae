/*
 * Makes the random one-time token as lowercase hex. A failure of OpenSSL's generator becomes the
 * listener's bind error, carrying OpenSSL's own text.
 */
#include "core/loopback/token.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

namespace parvel::loopback {

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // The high nibble comes first, so byte 0xA7 gives "a" then "7".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

LoopbackResult<std::string> make_token() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::array<char, 256> text{};
        // OpenSSL cuts the message to fit the 256 bytes and always terminates it.
        ERR_error_string_n(ERR_get_error(), text.data(), text.size());
        return LoopbackError::bind(text.data());
    }
    return hex_encode(bytes);
}

}  // namespace parvel::loopback
