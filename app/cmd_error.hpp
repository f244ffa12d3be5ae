#pragma once
// The one failure value of every command, sent to the page as {"code": ..., "message": ...}.
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace parvel {

namespace api {
class ApiError;
}
namespace loopback {
class LoopbackError;
}
namespace obs {
class ObsError;
}

class CmdError {
public:
    // The complete set of codes; the page branches on them.
    enum class Code { Error, Unauthorized, Obs, ObsSetup, Denied, Cancelled };

    CmdError(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    // boost::system::result<T, CmdError>::error() needs a default value.
    CmdError() : CmdError(Code::Error, {}) {}

    Code code() const noexcept { return code_; }
    std::string_view code_text() const noexcept;
    const std::string& message() const noexcept { return message_; }

    // Module errors, each turned into the code the page branches on and its text.
    static CmdError from_loopback(const loopback::LoopbackError& e);
    static CmdError from_api(const api::ApiError& e);
    static CmdError from_obs(const obs::ObsError& e);

    // {"code": ..., "message": ...}, code first.
    boost::json::value to_json() const;

    friend bool operator==(const CmdError&, const CmdError&) = default;

private:
    Code code_;
    std::string message_;
};

inline CmdError error(std::string message) { return {CmdError::Code::Error, std::move(message)}; }

// Lets boost::system::result<T, CmdError>::value() report a failure.
[[noreturn]] void throw_exception_from_error(const CmdError& e, const boost::source_location& loc);

template <class T>
using CmdResult = boost::system::result<T, CmdError>;

}  // namespace parvel
