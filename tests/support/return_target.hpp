#pragma once
// Where a browser must come back to, read from the sign-in address the program opened.
#include "core/loopback/query_map.hpp"
#include "core/support/web_url.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace parvel::test {

struct ReturnTarget {
    std::uint16_t port = 0;  // "app"
    std::string token;       // "an"
};

inline std::optional<ReturnTarget> return_target(const std::string& sign_in_url) {
    const auto parsed = parse_web_url(sign_in_url);
    if (!parsed || !parsed->query) return std::nullopt;
    const auto query = loopback::parse_form_query(*parsed->query);
    const auto app = query.find("app");
    const auto an = query.find("an");
    if (app == query.end() || an == query.end()) return std::nullopt;
    return ReturnTarget{static_cast<std::uint16_t>(std::stoi(app->second)), an->second};
}

}  // namespace parvel::test
