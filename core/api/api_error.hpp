#pragma once
// Failures of a Parvel server call, each with the text the user reads.
#include <boost/system/result.hpp>

#include <cstdint>
#include <ostream>
#include <string>

namespace parvel::api {

class ApiError {
public:
    enum class Kind { Unauthorized, Server, Network, Decode, NotLoggedIn };

    ApiError() : ApiError(Kind::NotLoggedIn, {}, 0) {}  // needed by boost::system::result; prefer the named makers
    static ApiError unauthorized(std::string message) { return {Kind::Unauthorized, std::move(message), 401}; }
    static ApiError server(std::string message, std::uint16_t status) { return {Kind::Server, std::move(message), status}; }
    static ApiError network(std::string detail) { return {Kind::Network, std::move(detail), 0}; }
    static ApiError decode(std::string detail) { return {Kind::Decode, std::move(detail), 0}; }
    static ApiError not_logged_in() { return {Kind::NotLoggedIn, {}, 0}; }

    Kind kind() const noexcept { return kind_; }
    // The server's message (Unauthorized, Server) or the detail (Network, Decode).
    const std::string& detail() const noexcept { return detail_; }
    // The reply's HTTP status for Server (and 401 for Unauthorized); 0 otherwise.
    std::uint16_t status() const noexcept { return status_; }

    std::string to_string() const;

    friend bool operator==(const ApiError&, const ApiError&) = default;

private:
    ApiError(Kind kind, std::string detail, std::uint16_t status)
        : kind_(kind), detail_(std::move(detail)), status_(status) {}

    Kind kind_;
    std::string detail_;
    std::uint16_t status_;
};

// For test output.
inline std::ostream& operator<<(std::ostream& os, const ApiError& e) { return os << e.to_string(); }

// Lets boost::system::result<T, ApiError>::value() report a failure.
[[noreturn]] void throw_exception_from_error(const ApiError& e, const boost::source_location& loc);

template <class T>
using ApiResult = boost::system::result<T, ApiError>;

}  // namespace parvel::api
