#pragma once
// The framework commands ("plugin:<facility>|<command>") the page in the window "main" may call.
// Fixed at build time; the program's own commands stand outside it.
#include <span>
#include <string>
#include <string_view>

namespace parvel::page {

inline constexpr std::string_view kFrameworkPrefix = "plugin:";

bool is_framework_key(std::string_view key);

// Every granted key, in the order of the facilities' default sets.
std::span<const std::string_view> granted_keys();

bool is_granted(std::string_view key);

// The plain-text refusal of a key outside the grant; it names the key.
std::string refusal_text(std::string_view key);

}  // namespace parvel::page
