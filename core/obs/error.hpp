#pragma once
// Failures of the OBS side: what the websocket client reports (ClientFailure) and what the user
// reads (ObsError).
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace parvel::obs {

// The client's one-line descriptions of its failures, each worded once.
namespace failure_text {
inline constexpr const char* kInvalidAddress = "failed constructing a valid URI";
inline constexpr const char* kCannotConnect = "failed to connect to the obs-websocket plugin";
inline constexpr const char* kNoHello = "didn't receive a `Hello` message after connecting";
inline constexpr const char* kNoIdentified = "didn't receive a `Identified` message";
inline constexpr const char* kHandshakeRead = "failed reading websocket message";
inline constexpr const char* kHandshakeNotText = "websocket message not convertible to text";
inline constexpr const char* kHandshakeUndecodable = "failed deserializing message";
inline constexpr const char* kHandshakeSerialize = "failed serializing message";
inline constexpr const char* kHandshakeSend = "failed to send message to obs-websocket";
inline constexpr const char* kRequestSerialize = "failed to serialize message";
inline constexpr const char* kRequestSend = "failed to send message to the obs-websocket plugin";
inline constexpr const char* kSendSideClosed = "send side is closed";
inline constexpr const char* kUndecodableReply = "the response message could not be deserialized";
inline constexpr const char* kNotConnected = "currently not connected to obs-websocket";
}  // namespace failure_text

// A failure as the obs-websocket client sees it, before it is worded for the user.
struct ClientFailure {
    enum class Kind {
        OpenTimeout,      // the opening (connect, upgrade, handshake) ran past its limit
        RequestTimeout,   // a request got no reply within its limit; the connection is gone
        HandshakeClosed,  // OBS closed the connection during the handshake
        Status,           // OBS answered a request with a failed request status
        Other,            // anything else; `text` is the one-line English description
    };
    Kind kind = Kind::Other;
    // HandshakeClosed: the close code (0 when the close carried no details). Status: the status code.
    std::int64_t code = 0;
    // Other: the description. HandshakeClosed: the close reason. Status: OBS's comment, if any.
    std::string text;
    bool has_comment = false;  // Status only

    static ClientFailure open_timeout() { return {Kind::OpenTimeout, 0, {}, false}; }
    static ClientFailure request_timeout() { return {Kind::RequestTimeout, 0, {}, false}; }
    // `code` 0: the close carried no details.
    static ClientFailure handshake_closed(std::int64_t code, std::string reason) {
        return {Kind::HandshakeClosed, code, std::move(reason), false};
    }
    static ClientFailure status(std::int64_t code, std::optional<std::string> comment) {
        const bool has = comment.has_value();
        return {Kind::Status, code, has ? std::move(*comment) : std::string(), has};
    }
    static ClientFailure other(std::string description) { return {Kind::Other, 0, std::move(description), false}; }
    static ClientFailure not_connected() { return other(failure_text::kNotConnected); }
    static ClientFailure undecodable_reply() { return other(failure_text::kUndecodableReply); }
};

// The request status names of obs-websocket 5; an unknown code gives its number as text.
std::string request_status_name(std::int64_t code);

// Request status codes the program acts on or gives.
inline constexpr std::int64_t kStatusRequestFieldOutOfRange = 402;
inline constexpr std::int64_t kStatusResourceAlreadyExists = 601;

// The close code obs-websocket 5 sends for failed authentication.
inline constexpr std::int64_t kCloseAuthenticationFailed = 4009;

class ObsError {
public:
    enum class Kind { Connect, WrongPassword, Timeout, Request, TooManySameName };

    ObsError() = default;  // needed by result<T, ObsError>; prefer the named makers

    static ObsError connect(std::string detail) { return {Kind::Connect, std::move(detail)}; }
    static ObsError wrong_password() { return {Kind::WrongPassword, {}}; }
    static ObsError timeout() { return {Kind::Timeout, {}}; }
    static ObsError request(std::string detail) { return {Kind::Request, std::move(detail)}; }
    static ObsError too_many_same_name() { return {Kind::TooManySameName, {}}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    // The Korean text the user reads.
    std::string to_string() const;

    friend bool operator==(const ObsError&, const ObsError&) = default;

private:
    ObsError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_ = Kind::Connect;
    std::string detail_;
};

// For test output.
inline std::ostream& operator<<(std::ostream& os, const ObsError& e) { return os << e.to_string(); }

// A failure of opening a connection.
ObsError map_obs_connect_error(const ClientFailure& failure);
// A failure of a request (or of opening, when map_obs_connect_error passes it on).
ObsError map_obs_error(const ClientFailure& failure);

}  // namespace parvel::obs
