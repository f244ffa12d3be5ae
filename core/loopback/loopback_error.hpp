#pragma once
// Failures of the browser-return listener.
#include <string>

namespace parvel::loopback {

struct LoopbackError {
    enum class Kind {
        Bind,     // the listener itself failed: opening it, reading its port, accepting
        Timeout,  // no matching return within the overall limit
    };
    Kind kind;
    std::string detail;  // the system's text, for Bind

    static LoopbackError bind(std::string detail) { return {Kind::Bind, std::move(detail)}; }
    static LoopbackError timeout() { return {Kind::Timeout, {}}; }

    // The Korean text the user reads.
    std::string to_string() const;

    friend bool operator==(const LoopbackError&, const LoopbackError&) = default;
};

}  // namespace parvel::loopback
