/*
 * Checks open_envelope, which turns an HTTP status, a reply body and a data key into either the
 * JSON payload stored under that key or an ApiError. It also checks ApiError's user texts and how
 * CmdError::from_api maps each error to a command error. The envelope test runs every row of one
 * table through the function. A row that expects a payload is compared by its compact serialized
 * form, and any other row by the error's kind, detail and, for Server and Unauthorized, its
 * status. The rows are grouped: text that is not JSON gives Decode, then "ok" alone decides
 * success, then failures take a string "error" or the fixed fallback text.
 */
#include "app/cmd_error.hpp"
#include "core/api/api_error.hpp"
#include "core/api/envelope.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace parvel::api {
namespace {

using Kind = ApiError::Kind;

// One table row; rows that list fewer members keep the defaults, so a payload row leaves kind as
// Server and error_status as 0, neither of which is compared for it.
struct EnvelopeCase {
    std::uint16_t status;
    std::string body;
    std::string data_key;
    // Either the payload as compact JSON, or the failure.
    std::optional<std::string> payload;
    // Compared only when payload is empty.
    Kind kind = Kind::Server;
    std::string detail;
    // Checked only when kind is Server or Unauthorized; Decode rows put the status into detail as
    // "HTTP <status>" instead.
    std::uint16_t error_status = 0;
};

TEST(Envelope, RepliesGivePayloadOrTheRightFailure) {
    // The detail expected whenever a failure carries no string "error": a missing "error", a
    // non-string "error", an "ok" that is not literally true, or a body that is not an object.
    const std::string unknown = "알 수 없는 오류";
    // 127 nested arrays still parse, so this body reaches the envelope check and fails as Server,
    // because it is not an object; 128 levels are refused as Decode, which pins the depth limit
    // between the two.
    const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    const EnvelopeCase cases[] = {
        // A body that is not JSON is Decode first, whatever the status.
        {200, "<html>oops</html>", "me", {}, Kind::Decode, "HTTP 200"},
        {401, "<html>login</html>", "me", {}, Kind::Decode, "HTTP 401"},
        {502, "<html>Bad Gateway</html>", "me", {}, Kind::Decode, "HTTP 502"},
        {200, "", "me", {}, Kind::Decode, "HTTP 200"},
        {200, "{\"ok\":true,\"me\":3} x", "me", {}, Kind::Decode, "HTTP 200"},
        {200, "\xEF\xBB\xBF{\"ok\":true}", "me", {}, Kind::Decode, "HTTP 200"},
        {200, too_deep, "me", {}, Kind::Decode, "HTTP 200"},
        // Numbers beyond a double's range: never passed on as Infinity or NaN.
        {200, "{\"ok\":true,\"me\":{\"followers\":1e400}}", "me", {}, Kind::Decode, "HTTP 200"},
        {200, "{\"ok\":true,\"x\":0e400,\"me\":1}", "me", {}, Kind::Decode, "HTTP 200"},
        // Success depends on "ok" alone, not on the status.
        {401, "{\"ok\":true,\"me\":1}", "me", "1"},
        {500, "{\"ok\":true,\"me\":{\"a\":[1]}}", "me", "{\"a\":[1]}"},
        {200, "{\"ok\":true}", "me", "null"},
        {200, "{\"ok\":true,\"me\":2}", "", "{\"ok\":true,\"me\":2}"},
        {200, "{\"ok\":false,\"ok\":true,\"me\":2}", "me", "2"},
        {200, " \t\r\n{\"ok\":true,\"key\":\"k\"}\n", "key", "\"k\""},
        // Failures take a string "error" or the unknown text; 401 means signed out.
        {200, "{\"ok\":false,\"error\":\"x\"}", "me", {}, Kind::Server, "x", 200},
        {503, "{\"ok\":false,\"error\":\"x\"}", "me", {}, Kind::Server, "x", 503},
        {401, "{\"ok\":false,\"error\":\"x\"}", "me", {}, Kind::Unauthorized, "x", 401},
        {401, "{\"ok\":false}", "me", {}, Kind::Unauthorized, unknown, 401},
        {200, "{\"ok\":false,\"error\":5}", "me", {}, Kind::Server, unknown, 200},
        {200, "{\"ok\":false,\"error\":\"\"}", "me", {}, Kind::Server, "", 200},
        {200, "{\"ok\":\"true\",\"me\":1}", "me", {}, Kind::Server, unknown, 200},
        {200, "{\"ok\":1,\"me\":1}", "me", {}, Kind::Server, unknown, 200},
        {200, "{}", "me", {}, Kind::Server, unknown, 200},
        {200, "[1,2]", "me", {}, Kind::Server, unknown, 200},
        {200, "\"ok\"", "", {}, Kind::Server, unknown, 200},
        {200, deep_ok, "me", {}, Kind::Server, unknown, 200},
        // Invalid UTF-8 is replaced, not refused.
        {200, "{\"ok\":false,\"error\":\"a\xFF" "b\"}", "me", {}, Kind::Server, "a\xEF\xBF\xBD" "b", 200},
    };
    // Each row is checked on its own, so one failing row does not hide the others.
    for (const auto& c : cases) {
        // Only the first 60 bytes of the body go into the trace, so the 256-byte nesting rows stay
        // readable.
        SCOPED_TRACE(c.body.substr(0, 60) + " / " + std::to_string(c.status));
        // An empty data_key returns the whole document, as in {"ok":true,"me":2}; a key that is
        // absent gives null, as in {"ok":true}.
        auto r = open_envelope(c.status, c.body, c.data_key);
        if (c.payload) {
            // If a payload row fails unexpectedly, the error text is printed to show why.
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            // The comparison uses the compact text, so with the repeated key in
            // {"ok":false,"ok":true,"me":2} the last "ok" wins and the payload is "2".
            EXPECT_EQ(boost::json::serialize(*r), *c.payload);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), c.kind);
            EXPECT_EQ(r.error().detail(), c.detail);
            // A Decode error has no status worth comparing; its status appears only inside its
            // detail.
            if (c.kind == Kind::Server || c.kind == Kind::Unauthorized) {
                EXPECT_EQ(r.error().status(), c.error_status);
            }
        }
    }
}

// ApiError texts: unauthorized and server errors give their detail unchanged, while network and
// decode errors put the detail in parentheses after a fixed sentence; CmdError::from_api keeps
// that text and picks Unauthorized for unauthorized and not-logged-in errors, and Error for the
// rest.
TEST(ApiError, TextsAndCommandErrors) {
    struct Case { ApiError error; CmdError::Code code; std::string text; };
    const Case cases[] = {
        {ApiError::unauthorized("세션이 끝났어요"), CmdError::Code::Unauthorized, "세션이 끝났어요"},
        {ApiError::server("x", 502), CmdError::Code::Error, "x"},
        {ApiError::network("error sending request for url (https://h/api/me)"), CmdError::Code::Error,
         "서버에 연결하지 못했어요. 인터넷 연결을 확인해 주세요. (error sending request for url (https://h/api/me))"},
        {ApiError::decode("HTTP 502"), CmdError::Code::Error, "서버 응답을 읽지 못했어요. (HTTP 502)"},
        {ApiError::not_logged_in(), CmdError::Code::Unauthorized, "먼저 로그인해 주세요."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(CmdError::from_api(c.error), (CmdError{c.code, c.text}));
    }
}

}  // namespace
}  // namespace parvel::api
