#pragma once
// Failures of the browser-return listener, each with the text the user reads.
#include <boost/system/result.hpp>

#include <ostream>
#include <string>

namespace parvel::loopback {

class LoopbackError {
public:
    enum class Kind {
        Bind,     // the listener itself failed: opening it, reading its port, accepting
        Timeout,  // no matching return within the overall limit
    };

    LoopbackError() = default;  // needed by boost::system::result; prefer the named makers
    static LoopbackError bind(std::string detail) { return {Kind::Bind, std::move(detail)}; }
    static LoopbackError timeout() { return {Kind::Timeout, {}}; }

    Kind kind() const noexcept { return kind_; }
    // The system's text, for Bind.
    const std::string& detail() const noexcept { return detail_; }
    // The Korean text the user reads.
    std::string to_string() const;

    friend bool operator==(const LoopbackError&, const LoopbackError&) = default;

private:
    LoopbackError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_ = Kind::Timeout;
    std::string detail_;
};

// For test output.
inline std::ostream& operator<<(std::ostream& os, const LoopbackError& e) { return os << e.to_string(); }

// Lets boost::system::result<T, LoopbackError>::value() report a failure.
[[noreturn]] void throw_exception_from_error(const LoopbackError& e, const boost::source_location& loc);

template <class T>
using LoopbackResult = boost::system::result<T, LoopbackError>;

}  // namespace parvel::loopback
