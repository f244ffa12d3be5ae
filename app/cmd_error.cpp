/*
 * Maps each module's failure onto a CmdError code and its text, and serialises that for the page.
 * The throw hook lets result::value() raise a std::runtime_error that carries only the message.
 */
#include "app/cmd_error.hpp"

#include "core/loopback/loopback_error.hpp"
#include "core/api/api_error.hpp"
#include "core/obs/error.hpp"

#include <boost/json/object.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace parvel {

std::string_view CmdError::code_text() const noexcept {
    switch (code_) {
        case Code::Error: return "error";
        case Code::Unauthorized: return "unauthorized";
        case Code::Obs: return "obs";
        case Code::ObsSetup: return "obs-setup";
        case Code::Denied: return "denied";
        case Code::Cancelled: return "cancelled";
    }
    // Reached only for a value outside the listed codes, which falls back to the generic code.
    return "error";
}

CmdError CmdError::from_loopback(const loopback::LoopbackError& e) { return {Code::Error, e.to_string()}; }

CmdError CmdError::from_api(const api::ApiError& e) {
    using Kind = api::ApiError::Kind;
    // A rejected key and a missing one both count as signed out, so the page sees unauthorized for
    // either; every other kind is plain error.
    const bool signed_out = e.kind() == Kind::Unauthorized || e.kind() == Kind::NotLoggedIn;
    return {signed_out ? Code::Unauthorized : Code::Error, e.to_string()};
}

CmdError CmdError::from_obs(const obs::ObsError& e) {
    // A wrong OBS password is the one kind reported as obs-setup.
    const bool setup = e.kind() == obs::ObsError::Kind::WrongPassword;
    return {setup ? Code::ObsSetup : Code::Obs, e.to_string()};
}

boost::json::value CmdError::to_json() const {
    boost::json::object o;
    o.reserve(2);
    o.emplace("code", code_text());
    o.emplace("message", message_);
    return o;
}

void throw_exception_from_error(const CmdError& e, const boost::source_location& loc) {
    boost::throw_exception(std::runtime_error(e.message()), loc);
}

}  // namespace parvel
