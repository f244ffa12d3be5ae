#pragma once
// The one-time token that guards a browser return.
#include "core/loopback/loopback_error.hpp"


#include <cstdint>
#include <span>
#include <string>

namespace parvel::loopback {

// Lowercase hexadecimal, two digits per byte, first byte first.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// 16 bytes from the process's CSPRNG as 32 hex digits. A generator failure is a failure of the
// listener (Bind) with the generator's own text.
LoopbackResult<std::string> make_token();

}  // namespace parvel::loopback
