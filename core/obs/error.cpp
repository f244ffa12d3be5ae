/*
 * Turns the client's failures into the user-facing ObsError and words each kind using the texts
 * module. Opening a connection goes through map_obs_connect_error, which singles out an
 * authentication close and hands every other failure to map_obs_error, the mapping used for
 * requests. When OBS sent no comment, a status code is named from a fixed table. It also turns an
 * ObsError into a thrown std::runtime_error.
 */
#include "core/obs/error.hpp"

#include "core/texts.hpp"

#include <utility>

namespace parvel::obs {

// A linear search over a fixed table. A code not in it, negatives included, comes back as its
// decimal text; for example, 999 gives "999".
std::string request_status_name(std::int64_t code) {
    static constexpr std::pair<std::int64_t, const char*> kNames[] = {
        {0, "Unknown"},
        {10, "NoError"},
        {100, "Success"},
        {203, "MissingRequestType"},
        {204, "UnknownRequestType"},
        {205, "GenericError"},
        {206, "UnsupportedRequestBatchExecutionType"},
        {207, "NotReady"},
        {300, "MissingRequestField"},
        {301, "MissingRequestData"},
        {400, "InvalidRequestField"},
        {401, "InvalidRequestFieldType"},
        {402, "RequestFieldOutOfRange"},
        {403, "RequestFieldEmpty"},
        {404, "TooManyRequestFields"},
        {500, "OutputRunning"},
        {501, "OutputNotRunning"},
        {502, "OutputPaused"},
        {503, "OutputNotPaused"},
        {504, "OutputDisabled"},
        {505, "StudioModeActive"},
        {506, "StudioModeNotActive"},
        {600, "ResourceNotFound"},
        {601, "ResourceAlreadyExists"},
        {602, "InvalidResourceType"},
        {603, "NotEnoughResources"},
        {604, "InvalidResourceState"},
        {605, "InvalidInputKind"},
        {606, "ResourceNotConfigurable"},
        {607, "InvalidFilterKind"},
        {700, "ResourceCreationFailed"},
        {701, "ResourceActionFailed"},
        {702, "RequestProcessingFailed"},
        {703, "CannotAct"},
        {800, "NotImplemented"},
    };
    for (const auto& [value, name] : kNames) {
        if (value == code) return name;
    }
    return std::to_string(code);
}

// detail_ is used only for Connect and Request; the other kinds ignore it.
std::string ObsError::to_string() const {
    switch (kind_) {
        case Kind::Connect: return std::string(texts::kObsConnectPrefix) + detail_ + texts::kObsConnectSuffix;
        case Kind::WrongPassword: return texts::kObsWrongPassword;
        case Kind::Timeout: return texts::kObsTimeout;
        case Kind::Request: return std::string(texts::kObsRequestPrefix) + detail_;
        case Kind::TooManySameName: return texts::kObsTooManySameName;
    }
    // Reached only when kind_ holds a value outside the enumerators.
    return texts::kObsTimeout;
}

namespace {

// Close code 0 means the close carried no details, so a fixed phrase replaces the reason text.
ObsError closed_during_handshake(const ClientFailure& failure) {
    return ObsError::connect("connection to obs-websocket was closed: " +
                             (failure.code == 0 ? std::string("no details provided") : failure.text));
}

}  // namespace

// Only a handshake close with code 4009 means a wrong password. A close with code 1000, for
// example, gives a Connect error naming the reason, and timeouts, statuses and Other failures map
// as for a request.
ObsError map_obs_connect_error(const ClientFailure& failure) {
    if (failure.kind != ClientFailure::Kind::HandshakeClosed) return map_obs_error(failure);
    if (failure.code == kCloseAuthenticationFailed) return ObsError::wrong_password();
    return closed_during_handshake(failure);
}

ObsError map_obs_error(const ClientFailure& failure) {
    switch (failure.kind) {
        case ClientFailure::Kind::OpenTimeout:
        case ClientFailure::Kind::RequestTimeout: return ObsError::timeout();
        case ClientFailure::Kind::Status:
            // OBS's comment, even an empty one, takes precedence over the status name.
            return ObsError::request(failure.has_comment ? failure.text : request_status_name(failure.code));
        case ClientFailure::Kind::HandshakeClosed: return closed_during_handshake(failure);
        case ClientFailure::Kind::Other: break;
    }
    // Other leaves the switch and becomes a Connect error carrying the description.
    return ObsError::connect(failure.text);
}

}  // namespace parvel::obs

#include "core/obs/result.hpp"

#include <boost/throw_exception.hpp>

#include <stdexcept>

namespace parvel::obs {

// boost::system::result finds this function by argument-dependent lookup when value() is called on
// an error; the user-facing text becomes the exception message.
void throw_exception_from_error(const ObsError& e, const boost::source_location& loc) {
    boost::throw_exception(std::runtime_error(e.to_string()), loc);
}

}  // namespace parvel::obs
