/*
 * Runs ApiClient against a local HTTPS test server that records each request it receives. It
 * covers the exact headers and body sent, the trimming of the base URL and the refusal of missing
 * or unusable keys. It also covers how status and body map onto ApiError kinds and how transport
 * and certificate failures are reported. Each test registers replies per method and path with
 * server.on, calls through test::await, then inspects server.requests().
 */
#include "core/api/api_client.hpp"
#include "tests/fakes/await.hpp"
#include "tests/fakes/fake_parvel_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <set>

namespace parvel::api {
namespace {

using namespace std::chrono_literals;
using test::FakeParvelServer;
using test::FakeReply;
using Kind = ApiError::Kind;

// Trusts the test server's CA file so verification can succeed; the 15 s default timeout is
// shortened where a test waits on a slow reply.
HttpSettings trusting_test_ca(std::chrono::milliseconds timeout = 15s) {
    return {.timeout = timeout, .ca_file = FakeParvelServer::ca_file()};
}

// A client holding key-1, which the Authorization header carries as a bearer token.
ApiClient signed_in(const std::string& base_url, HttpSettings settings = trusting_test_ca()) {
    ApiClient client(base_url, settings);
    client.set_server_key("key-1");
    return client;
}

// Sends one request and waits for its result; the last argument, "me" by default, is the envelope
// member whose value is returned, e.g. a body of {"ok":true,"me":7} yields 7.
ApiResult<boost::json::value> call(const ApiClient& client, HttpMethod method, std::string path,
                                   std::optional<boost::json::value> body = std::nullopt, std::string key = "me") {
    return test::await(client.request(method, std::move(path), std::move(body), std::move(key)));
}

// Header names are case-insensitive, so each is lowercased before comparing, and a name that
// appears twice fails the test.
std::set<std::string> header_names(const test::RecordedRequest& r) {
    std::set<std::string> names;
    for (const auto& [n, v] : r.headers) {
        std::string lower;
        for (char ch : n) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        EXPECT_TRUE(names.insert(lower).second) << "header sent twice: " << n;
    }
    return names;
}

// The body, given with crop before channelId and top before left, must go out with keys sorted at
// every level and no spaces.
TEST(ApiClient, SendsExactlyTheseHeadersAndASortedCompactBody) {
    FakeParvelServer server;
    server.on("PUT", "/api/crops", test::ok_reply("crops", boost::json::object{}));
    auto client = signed_in(server.base_url());

    auto r = call(client, HttpMethod::Put, "/api/crops?channelId=a%20b",
                  boost::json::parse(R"({"crop":{"top":1,"left":2},"channelId":"ch"})"), "crops");
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(boost::json::serialize(*r), "{}");

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].target, "/api/crops?channelId=a%20b");
    // Exactly six headers go out, nothing more.
    EXPECT_EQ(header_names(sent[0]),
              (std::set<std::string>{"host", "user-agent", "accept", "authorization", "content-type", "content-length"}));
    // Host names the loopback IP with the server's port.
    EXPECT_EQ(sent[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(sent[0].header("User-Agent"), "parvel-app/0.1.0");
    EXPECT_EQ(sent[0].header("Accept"), "*/*");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer key-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].body, R"({"channelId":"ch","crop":{"left":2,"top":1}})");
}

// Requests without a body, a POST such as rekey or a DELETE, carry neither Content-Type nor
// Content-Length and an empty body.
TEST(ApiClient, PostWithoutBodySendsNoBodyAndNoContentType) {
    FakeParvelServer server;
    server.on("POST", "/api/rekey", test::ok_reply("key", "key-2"));
    server.on("DELETE", "/api/crops", test::ok_reply("crops", boost::json::object{}));
    auto client = signed_in(server.base_url());

    auto key = test::await(client.rekey());
    ASSERT_TRUE(key.has_value()) << key.error().to_string();
    EXPECT_EQ(*key, "key-2");
    ASSERT_TRUE(call(client, HttpMethod::Delete, "/api/crops?channelId=c", std::nullopt, "crops").has_value());

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[1].method, "DELETE");
    for (const auto& r : sent) {
        EXPECT_EQ(header_names(r), (std::set<std::string>{"host", "user-agent", "accept", "authorization"}));
        EXPECT_EQ(r.body, "");
    }
}

// Every trailing slash is removed, down to the empty string for "/"; a base ending in three
// slashes still sends the target /api/me with no extra slashes.
TEST(ApiClient, BaseUrlLosesEveryTrailingSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h.example", "https://h.example"},
        {"https://h.example/", "https://h.example"},
        {"https://h.example///", "https://h.example"},
        {"https://h.example/x/", "https://h.example/x"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [given, stored] : cases) EXPECT_EQ(ApiClient(given).base_url(), stored) << given;

    FakeParvelServer server;
    server.on("GET", "/api/me", test::ok_reply("me", 1));
    auto client = signed_in(server.base_url() + "///");
    ASSERT_TRUE(call(client, HttpMethod::Get, "/api/me").has_value());
    EXPECT_EQ(server.requests().at(0).target, "/api/me");
}

// With no key the call fails as not_logged_in; with a key holding line breaks, a tab, a NUL, DEL
// or non-ASCII text it fails as a builder error; in no case does a request reach the server.
TEST(ApiClient, SendsNothingWithoutAUsableKey) {
    FakeParvelServer server;
    server.on("GET", "/api/me", test::ok_reply("me", 1));
    ApiClient client(server.base_url(), trusting_test_ca());

    auto r = call(client, HttpMethod::Get, "/api/me");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ApiError::not_logged_in());

    // Beast would put these into the header as they are.
    const std::string keys[] = {"a\r\nX-Injected: 1", "a\nb", "tab\there", std::string("nul\0x", 5), "del\x7f", "키"};
    for (const auto& key : keys) {
        client.set_server_key(key);
        auto bad = call(client, HttpMethod::Get, "/api/me");
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error(), ApiError::network("builder error"));
    }
    EXPECT_TRUE(server.requests().empty());
}

// A 401 with an HTML body is a decode error naming the status; a 401 error envelope is
// unauthorized with its message; a 500 whose body says ok is a success; a 302 is a server error
// carrying status and message.
TEST(ApiClient, RepliesOverTheWireFollowTheEnvelope) {
    FakeParvelServer server;
    server.on("GET", "/api/html401", FakeReply{.status = 401, .body = "<html>sign in</html>"});
    server.on("GET", "/api/json401", test::error_reply("만료된 키", 401));
    server.on("GET", "/api/ok500", FakeReply{.status = 500, .body = R"({"ok":true,"me":7})"});
    // A redirect is an ordinary reply: never followed.
    server.on("GET", "/api/moved", FakeReply{.status = 302, .body = R"({"ok":false,"error":"moved"})",
                                              .headers = {{"Location", "/api/ok500"}}});
    auto client = signed_in(server.base_url());

    EXPECT_EQ(call(client, HttpMethod::Get, "/api/html401").error(), ApiError::decode("HTTP 401"));
    EXPECT_EQ(call(client, HttpMethod::Get, "/api/json401").error(), ApiError::unauthorized("만료된 키"));
    EXPECT_EQ(boost::json::serialize(call(client, HttpMethod::Get, "/api/ok500").value()), "7");
    EXPECT_EQ(call(client, HttpMethod::Get, "/api/moved").error(), ApiError::server("moved", 302));
    // All four requests went out exactly once each; the 302 was not followed to its Location.
    EXPECT_EQ(server.requests().size(), 4u);
}

// A 3 MiB string, 3145728 bytes, plus its envelope must arrive whole.
TEST(ApiClient, ReadsALargeBodyWhole) {
    FakeParvelServer server;
    const std::string big(3 * 1024 * 1024, 'x');  // near the cap on reply bodies
    server.on("GET", "/api/me", test::ok_reply("me", boost::json::string(big)));
    auto r = call(signed_in(server.base_url()), HttpMethod::Get, "/api/me");
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->as_string().size(), big.size());
}

// The account is read from the me member; a reply that says ok but has no me is a decode error.
TEST(ApiClient, MeReadsTheAccountOrRefusesAMissingOne) {
    FakeParvelServer server;
    auto client = signed_in(server.base_url());
    server.on("GET", "/api/me", test::ok_reply("me", boost::json::parse(
        R"({"channelId":"c1","channelName":"채널","admin":true,"discordEnabled":false,"discord":null,"botInviteUrl":null})")));
    auto me = test::await(client.me());
    ASSERT_TRUE(me.has_value()) << me.error().to_string();
    EXPECT_EQ(me->channel_id, "c1");
    EXPECT_EQ(me->channel_name, "채널");
    EXPECT_TRUE(me->admin);

    server.on("GET", "/api/me", FakeReply{.body = R"({"ok":true})"});
    auto missing = test::await(client.me());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ApiError::Kind::Decode);
}

// The decode detail names the type found: null when key is absent, integer 5 when it is a number.
TEST(ApiClient, RekeyRefusesAReplyWithoutATextKey) {
    FakeParvelServer server;
    auto client = signed_in(server.base_url());
    const std::pair<FakeReply, std::string> cases[] = {
        {FakeReply{.body = R"({"ok":true})"}, "invalid type: null, expected a string"},
        {FakeReply{.body = R"({"ok":true,"key":5})"}, "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [reply, detail] : cases) {
        server.on("POST", "/api/rekey", reply);
        EXPECT_EQ(test::await(client.rekey()).error(), ApiError::decode(detail));
    }
}

TEST(ApiClient, TransportFailuresAreNetworkErrorsNamingTheUrl) {
    FakeParvelServer server;
    server.on("GET", "/api/slow", FakeReply{.body = R"({"ok":true})", .delay = 3s});
    server.on("GET", "/api/closed", FakeReply{.body = R"({"ok":true})", .cut = FakeReply::Cut::BeforeReply});
    server.on("GET", "/api/half", FakeReply{.body = R"({"ok":true,"me":"0123456789"})", .cut = FakeReply::Cut::InBody});
    // A 300 ms timeout makes the 3 s reply fail well under 2 s; a connection closed before the
    // reply and one cut inside the body give different network texts, both naming the full URL.
    auto client = signed_in(server.base_url(), trusting_test_ca(300ms));
    const std::string base = server.base_url();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call(client, HttpMethod::Get, "/api/slow").error(),
              ApiError::network("error sending request for url (" + base + "/api/slow)"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(call(client, HttpMethod::Get, "/api/closed").error(),
              ApiError::network("error sending request for url (" + base + "/api/closed)"));
    EXPECT_EQ(call(client, HttpMethod::Get, "/api/half").error(),
              ApiError::network("request or response body error for url (" + base + "/api/half)"));

    // Nothing listens on a port just released.
    std::uint16_t free_port;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        free_port = a.local_endpoint().port();
    }
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(free_port);
    EXPECT_EQ(call(signed_in(nowhere), HttpMethod::Get, "/api/me").error(),
              ApiError::network("error sending request for url (" + nowhere + "/api/me)"));

    // An unsupported scheme, text that is no URL and user info in the authority all fail as
    // builder errors naming the full URL.
    for (std::string bad : {"ftp://127.0.0.1/x", "not a url", "https://user@127.0.0.1"}) {
        EXPECT_EQ(call(signed_in(bad), HttpMethod::Get, "/api/me").error(),
                  ApiError::network("builder error for url (" + bad + "/api/me)"));
    }
}

// Verification checks both chain and host name: a trusted certificate works by IP or by name, but
// system roots alone, a certificate for another host or an untrusted one are refused.
TEST(ApiClient, RefusesServersItCannotVerify) {
    struct Case { test::ServerCertificate certificate; bool trust_test_ca; const char* host; bool accepted; };
    const Case cases[] = {
        {test::ServerCertificate::Trusted, true, "127.0.0.1", true},
        {test::ServerCertificate::Trusted, true, "localhost", true},  // by name, with SNI
        {test::ServerCertificate::Trusted, false, "127.0.0.1", false},  // only the system's roots
        {test::ServerCertificate::WrongHost, true, "127.0.0.1", false},
        {test::ServerCertificate::Untrusted, true, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        FakeParvelServer server(c.certificate);
        server.on("GET", "/api/me", test::ok_reply("me", 1));
        const std::string base = std::string("https://") + c.host + ":" + std::to_string(server.port());
        auto client = signed_in(base, c.trust_test_ca ? trusting_test_ca() : HttpSettings{});
        auto r = call(client, HttpMethod::Get, "/api/me");
        EXPECT_EQ(r.has_value(), c.accepted) << base;
        if (!c.accepted) {
            EXPECT_EQ(r.error(), ApiError::network("error sending request for url (" + base + "/api/me)"));
            // A refused server never receives the request.
            EXPECT_TRUE(server.requests().empty()) << "the request went out to " << base;
        }
    }
}

}  // namespace
}  // namespace parvel::api
