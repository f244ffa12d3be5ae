/*
 * Tests ObsClient against the in-process FakeObs server. It covers the opening handshake with and
 * without passwords, the time limits on opening and on each request, matching replies amid events,
 * single requests and batches, and how failures turn into user texts through map_obs_connect_error
 * and map_obs_error. The fixture's open and request helpers wait with async::block_on, so each
 * test reads as plain sequential code. The fake is configured before the call it should affect:
 * password, handshake mode, per-request-type faults and raw events. Several tests finish by
 * opening a new connection to show the fake and the client are usable again.
 */
#include "core/obs/client.hpp"

#include "core/async/runtime.hpp"
#include "tests/fakes/fake_obs.hpp"
#include "tests/support/wait_until.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace parvel::obs {
namespace {

using namespace std::chrono_literals;
using parvel::test::FakeObs;
using OpenResult = boost::system::result<ObsClient, ClientFailure>;

// The inputs are fixed strings, so the result must match byte for byte; any change to the
// encoding, the hash or the order of concatenation changes it.
TEST(ObsAuthString, MatchesTheProtocolsRecipe) {
    // base64(sha256(base64(sha256(password + salt)) + challenge)), worked out independently.
    EXPECT_EQ(obs_auth_string("supersecretpassword", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
                              "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="),
              "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
}

class ObsClientTest : public ::testing::Test {
protected:
    // ClientLimits holds the opening limit first and the per-request limit second, as the timing
    // tests rely on. The two-second defaults keep ordinary cases away from the clock. Each call
    // opens a new connection to the fake on a new strand.
    OpenResult open(std::optional<std::string> password = std::nullopt, ClientLimits limits = {2000ms, 2000ms}) {
        return async::block_on(ObsClient::open(async::new_strand(), {"127.0.0.1", fake.port(), std::move(password)}, limits));
    }
    // Sends one request and waits for its reply or failure; data defaults to an empty object.
    ObsClient::Reply request(ObsClient& c, const char* type, boost::json::object data = {}) {
        return async::block_on(c.request(type, std::move(data)));
    }

    // A single fake serves the whole test, so its settings carry over between loop iterations
    // unless a case overwrites or clears them.
    FakeObs fake;
};

struct HandshakeCase {
    const char* name;
    std::optional<std::string> server_password;
    std::optional<std::string> given_password;
    FakeObs::Handshake mode;
    std::uint16_t close_code;
    const char* close_reason;
    // The user's text, through map_obs_connect_error; empty: the opening succeeds.
    std::string expected;
};

// A server that asks for no password still accepts a client that sends one, while a missing
// password is reported like a wrong one. A close during the handshake carries the server's reason
// into the text, with "no details provided" when the reason is empty. A different negotiated RPC
// version is refused with both numbers named.
TEST_F(ObsClientTest, HandshakeOutcomes) {
    const std::string closed = "connection to obs-websocket was closed: ";
    const HandshakeCase cases[] = {
        {"no password anywhere", std::nullopt, std::nullopt, FakeObs::Handshake::Normal, 0, "", ""},
        {"right password", "pw", "pw", FakeObs::Handshake::Normal, 0, "", ""},
        {"password given, none asked", std::nullopt, "pw", FakeObs::Handshake::Normal, 0, "", ""},
        {"wrong password", "pw", "nope", FakeObs::Handshake::Normal, 0, "", ObsError::wrong_password().to_string()},
        {"password asked, none given", "pw", std::nullopt, FakeObs::Handshake::Normal, 0, "",
         ObsError::wrong_password().to_string()},
        {"other close code", std::nullopt, std::nullopt, FakeObs::Handshake::CloseAfterHello, 4010,
         "You requested an unsupported RPC version.",
         ObsError::connect(closed + "You requested an unsupported RPC version.").to_string()},
        {"close without details", std::nullopt, std::nullopt, FakeObs::Handshake::CloseAfterHello, 0, "",
         ObsError::connect(closed + "no details provided").to_string()},
        {"other RPC version", std::nullopt, std::nullopt, FakeObs::Handshake::NegotiateOther, 0, "",
         ObsError::connect("RPC version 1 requested, but server negotiated version 2").to_string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the password and the handshake settings are set on every iteration, so no case
        // inherits the previous case's setup.
        fake.set_password(c.server_password);
        fake.set_handshake(c.mode, c.close_code, c.close_reason);
        auto r = open(c.given_password);
        if (c.expected.empty()) {
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->is_open());
            // A GetVersion round trip shows the connection really works, not just that it reports
            // itself open.
            EXPECT_TRUE(request(*r, "GetVersion"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(map_obs_connect_error(r.error()).to_string(), c.expected);
        }
    }
}

// The two modes stall the handshake at different steps. The opening limit is 300 ms and the
// request limit 2 s, so finishing under 1.5 s shows the opening limit cut the handshake off.
TEST_F(ObsClientTest, SilentServerTimesOutWithinTheOpeningLimit) {
    for (auto mode : {FakeObs::Handshake::NoHello, FakeObs::Handshake::SilentIdentify}) {
        fake.set_handshake(mode);
        const auto start = std::chrono::steady_clock::now();
        auto r = open(std::nullopt, {300ms, 2000ms});
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(r);
        EXPECT_EQ(map_obs_connect_error(r.error()), ObsError::timeout());
        EXPECT_LT(took, 1500ms);
    }
}

TEST_F(ObsClientTest, NothingListeningAndBadAddresses) {
    // A port that was just free: nothing listens there.
    boost::asio::io_context io;
    // Binding to port 0 lets the system pick a free port, and closing the acceptor leaves that
    // port unused, so the connect is refused rather than left hanging.
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto free_port = probe.local_endpoint().port();
    probe.close();

    auto refused = async::block_on(ObsClient::open(async::new_strand(), {"127.0.0.1", free_port, std::nullopt}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(map_obs_connect_error(refused.error()), ObsError::connect("failed to connect to the obs-websocket plugin"));

    // An empty host, a host with a space and one with a slash all fail with the URI text; the port
    // plays no part.
    for (const char* host : {"", "bad host", "a/b"}) {
        auto bad = async::block_on(ObsClient::open(async::new_strand(), {host, 4455, std::nullopt}));
        ASSERT_FALSE(bad) << host;
        EXPECT_EQ(map_obs_connect_error(bad.error()), ObsError::connect("failed constructing a valid URI")) << host;
    }
}

// The chatty fake sends events between replies. Three identical requests, then a request that
// triggers events, then another request must each get their own reply. This shows events are never
// taken for replies and never shift later replies.
TEST_F(ObsClientTest, RepliesAreMatchedAndEventsIgnored) {
    fake.set_chatty(true);
    auto c = open();
    ASSERT_TRUE(c);
    for (int i = 0; i < 3; ++i) {
        auto r = request(*c, "GetStudioModeEnabled");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->at("studioModeEnabled"), false);
    }
    // CreateInput is followed by InputCreated/SceneItemCreated events; the next reply still matches.
    auto created = request(*c, "CreateInput",
                           {{"sceneName", "장면"}, {"inputName", "a"}, {"inputKind", "browser_source"},
                            {"inputSettings", boost::json::object{}}, {"sceneItemEnabled", true}});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at("sceneItemId"), 1);
    auto version = request(*c, "GetVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->at("obsVersion"), "29.0.2");
}

struct FaultCase {
    const char* name;
    FakeObs::Fault fault;
    std::string expected;  // map_obs_error(...).to_string()
    bool connection_survives;
};

// Each case opens a fresh client with a 300 ms request limit. A refusal maps to its comment if it
// has one, else to the status name, else to the bare number. A malformed reply fails only its own
// request. A dropped connection or silence closes the connection, after which the next request
// fails at once as not connected.
TEST_F(ObsClientTest, RequestFailures) {
    using K = FakeObs::Fault::Kind;
    const FaultCase cases[] = {
        {"refusal with comment", {K::Refuse, {}, 600, "No source was found by the name of `x`."},
         ObsError::request("No source was found by the name of `x`.").to_string(), true},
        {"refusal without comment", {K::Refuse, {}, 600, std::nullopt}, ObsError::request("ResourceNotFound").to_string(),
         true},
        {"unnamed status code", {K::Refuse, {}, 999, std::nullopt}, ObsError::request("999").to_string(), true},
        {"malformed reply", {K::Malformed}, ObsError::connect("the response message could not be deserialized").to_string(),
         true},
        {"dropped connection", {K::Drop}, ObsError::connect("send side is closed").to_string(), false},
        {"silence", {K::Silence}, ObsError::timeout().to_string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first keeps the previous case's fault, even one that never fired, away from
        // this one.
        fake.clear_faults();
        auto fault = c.fault;
        // With times set to 1 the fault hits only the first GetSceneItemList; the GetVersion that
        // follows shows whether the connection lived.
        fault.times = 1;
        fake.add_fault("GetSceneItemList", fault);
        auto client = open(std::nullopt, {2000ms, 300ms});
        ASSERT_TRUE(client);
        auto r = request(*client, "GetSceneItemList", {{"sceneName", "장면"}});
        ASSERT_FALSE(r);
        EXPECT_EQ(map_obs_error(r.error()).to_string(), c.expected);
        EXPECT_EQ(client->is_open(), c.connection_survives);
        auto next = request(*client, "GetVersion");
        if (c.connection_survives) {
            EXPECT_TRUE(next);
        } else {
            ASSERT_FALSE(next);
            EXPECT_EQ(map_obs_error(next.error()), ObsError::connect("currently not connected to obs-websocket"));
        }
    }
}

// JSON has no infinity or NaN, so such a request fails locally with the serialize text. In a
// batch, one such entry fails every entry, the harmless GetVersion included. texts_received
// staying empty shows that not even part of the batch was sent.
TEST_F(ObsClientTest, ANumberThatIsNotFiniteIsNeverSent) {
    auto client = open();
    ASSERT_TRUE(client);
    // Clearing after open keeps the handshake's own messages out of the final emptiness check.
    fake.clear_log();
    const double values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double v : values) {
        SCOPED_TRACE(v);
        boost::json::object transform{{"positionX", v}};
        auto r = request(*client, "SetSceneItemTransform",
                         {{"sceneName", "장면"}, {"sceneItemId", 1}, {"sceneItemTransform", transform}});
        ASSERT_FALSE(r);
        EXPECT_EQ(map_obs_error(r.error()), ObsError::connect("failed to serialize message"));
        std::vector<BatchRequest> batch;
        batch.push_back({"GetVersion", {}});
        batch.push_back({"SetSceneItemTransform", {{"sceneItemTransform", transform}}});
        const auto replies = async::block_on(client->request_batch(std::move(batch)));
        ASSERT_EQ(replies.size(), 2u);
        for (const auto& reply : replies) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().text, "failed to serialize message");
        }
    }
    EXPECT_TRUE(fake.texts_received().empty());
    // Nothing went out, so the connection is as good as before.
    EXPECT_TRUE(client->is_open());
    EXPECT_TRUE(request(*client, "GetVersion"));
}

// A 100 ms delay under a 1 s request limit must still be answered.
TEST_F(ObsClientTest, SlowReplyWithinTheLimitIsFine) {
    fake.add_fault("GetVersion", {FakeObs::Fault::Kind::Delay, 100ms});
    auto c = open(std::nullopt, {2000ms, 1000ms});
    ASSERT_TRUE(c);
    EXPECT_TRUE(request(*c, "GetVersion"));
}

// With a 250 ms limit the failure must be a RequestTimeout. It must take at least about the limit
// (240 ms allows for clock rounding) and stay well under the 2 s opening limit.
TEST_F(ObsClientTest, TimeoutComesWithinTheRequestLimit) {
    fake.add_fault("GetVersion", {FakeObs::Fault::Kind::Silence});
    auto c = open(std::nullopt, {2000ms, 250ms});
    ASSERT_TRUE(c);
    const auto start = std::chrono::steady_clock::now();
    auto r = request(*c, "GetVersion");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClientFailure::Kind::RequestTimeout);
    EXPECT_GE(took, 240ms);
    EXPECT_LT(took, 2000ms);
}

TEST_F(ObsClientTest, ServerGoingAwayEndsTheConnection) {
    auto c = open();
    ASSERT_TRUE(c);
    fake.drop_connections();
    // The reader loop notices; a request then fails at once rather than waiting for its limit.
    for (int i = 0; i < 100 && c->is_open(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(c->is_open());
    auto r = request(*c, "GetVersion");
    ASSERT_FALSE(r);
    EXPECT_EQ(map_obs_error(r.error()), ObsError::connect("currently not connected to obs-websocket"));
}

// The request is started on its own strand and held as a future, which leaves the test thread free
// to discard the client while the request waits. The 5 s request limit keeps the clock out of it:
// ending in under 2 s shows the discard itself ended the waiting request. The discard is done on
// the moved-to client, so the connection and its pending request must have moved with it.
TEST_F(ObsClientTest, DiscardEndsTheConnectionAndAwaitedRequests) {
    fake.add_fault("GetVersion", {FakeObs::Fault::Kind::Silence});
    auto c = open(std::nullopt, {2000ms, 5000ms});
    ASSERT_TRUE(c);
    auto pending = boost::asio::co_spawn(async::new_strand(), c->request("GetVersion"), boost::asio::use_future);
    // The request is in flight once the fake has it.
    ASSERT_TRUE(test::wait_until([&] {
        const auto types = fake.request_types();
        return std::find(types.begin(), types.end(), "GetVersion") != types.end();
    }));
    const auto start = std::chrono::steady_clock::now();
    ObsClient moved = std::move(*c);
    moved.discard();
    auto r = pending.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    ASSERT_FALSE(r);
    EXPECT_FALSE(moved.is_open());
}

// 3 MiB of padding still arrives, while 5 MiB is refused, so the cap lies between the two. The
// refusal shows up as the closed-connection text, and a new open then succeeds.
TEST_F(ObsClientTest, MessagesAreCappedAndALongerOneIsRefusedAtOnce) {
    // A limit no loaded machine reaches: the refusal must come from the cap, not the clock.
    auto c = open(std::nullopt, {2000ms, 120000ms});
    ASSERT_TRUE(c);
    // A Reshape fault carrying padding data, applied to one GetVersion only.
    FakeObs::Fault big{.kind = FakeObs::Fault::Kind::Reshape, .times = 1};
    big.data = {{"pad", std::string(3 * 1024 * 1024, 'x')}};
    fake.add_fault("GetVersion", big);
    EXPECT_TRUE(request(*c, "GetVersion"));

    big.data = {{"pad", std::string(5 * 1024 * 1024, 'x')}};
    fake.add_fault("GetVersion", big);
    auto r = request(*c, "GetVersion");
    ASSERT_FALSE(r);
    EXPECT_EQ(map_obs_error(r.error()), ObsError::connect("send side is closed"));  // refused, not timed out

    // A new connection to the same OBS works.
    auto next = open();
    ASSERT_TRUE(next);
    EXPECT_TRUE(request(*next, "GetVersion"));
}

// Builds one raw event of a little over 3900 KiB of "0," pairs and has the fake send it eight
// times. GetVersion is answered after 150 ms, against a 200 ms request limit.
TEST_F(ObsClientTest, ARequestLimitHoldsWhileLongMessagesAreRead) {
    // The reply comes behind eight events of almost the largest size, sent just before the limit:
    // whatever is read after the limit is late, and the request ends as timed out, not answered.
    std::string numbers = R"({"d":{"eventData":{"x":[)";
    while (numbers.size() < 3900 * 1024) numbers += "0,";
    numbers += R"(0]},"eventIntent":1,"eventType":"CustomEvent"},"op":5})";
    fake.set_raw_event(numbers, 8);
    fake.add_fault("GetVersion", {.kind = FakeObs::Fault::Kind::Delay, .delay = 150ms});
    auto c = open(std::nullopt, {2000ms, 200ms});
    ASSERT_TRUE(c);
    const auto start = std::chrono::steady_clock::now();
    auto r = request(*c, "GetVersion");
    const auto took = std::chrono::steady_clock::now() - start;
    // A fast machine may read it all in time; an answer must then have come in time, and a failure
    // can only be the limit.
    if (r) EXPECT_LT(took, 300ms) << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    else EXPECT_EQ(r.error().kind, ClientFailure::Kind::RequestTimeout);
    // Whatever the outcome, a failed request must not leave the connection open.
    EXPECT_FALSE(c->is_open() && !r);

    // The raw event and faults are reset before opening again; otherwise the new connection would
    // meet the same flood.
    fake.set_raw_event(std::nullopt);
    fake.clear_faults();
    auto next = open();
    ASSERT_TRUE(next);
    EXPECT_TRUE(request(*next, "GetVersion"));
}

// The three events are a document nested 100000 levels deep, an event cut off mid-object, and a
// well-formed event whose data holds an "op" key of its own. After each one, a single request and
// a one-entry batch must both succeed. So odd or unreadable events are skipped without ending the
// connection and are never taken for replies.
TEST_F(ObsClientTest, EventsItDoesNotUseNeverBreakARequest) {
    auto c = open();
    ASSERT_TRUE(c);
    const std::string events[] = {
        // Deeper than any reply may be: not readable as a whole, yet plainly an event.
        R"({"d":{"eventData":{"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(},"eventType":"CustomEvent"},"op":5})",
        std::string(R"({"op": 5, "d": {"eventType": )"),
        std::string(R"({"d":{"eventData":{"op":7}},"op":5})"),
    };
    for (const auto& e : events) {
        fake.set_raw_event(e);
        auto r = request(*c, "GetStudioModeEnabled");
        ASSERT_TRUE(r) << e.substr(0, 60);
        EXPECT_TRUE(r->contains("studioModeEnabled"));
        std::vector<BatchRequest> batch;
        batch.push_back({"GetVersion", {}});
        const auto replies = async::block_on(c->request_batch(std::move(batch)));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0]) << e.substr(0, 60);
    }
    // A reply that cannot be read still fails the request waiting for it.
    fake.set_raw_event(std::nullopt);
    fake.add_fault("GetVersion", {.kind = FakeObs::Fault::Kind::Malformed, .times = 1});
    auto r = request(*c, "GetVersion");
    ASSERT_FALSE(r);
    EXPECT_EQ(map_obs_error(r.error()), ObsError::connect("the response message could not be deserialized"));
}

// A refused request, a successful one, an unknown type and a second GetInputSettings in one batch
// each get their own result, in the order sent. The unknown type fails with code 204, and the
// fake's log shows all four requests went out in that order.
TEST_F(ObsClientTest, ABatchAnswersEachRequestInOrderAndAFailureStopsNothing) {
    auto c = open();
    ASSERT_TRUE(c);
    fake.refuse_for("GetInputSettings", "gone", 600, std::nullopt);
    fake.add_input("장면", "web", "browser_source", {{"url", "https://x/"}});
    auto batch = [&](std::vector<BatchRequest> requests) { return async::block_on(c->request_batch(std::move(requests))); };

    std::vector<BatchRequest> requests;
    requests.push_back({"GetInputSettings", {{"inputName", "gone"}}});
    requests.push_back({"GetStudioModeEnabled", {}});
    requests.push_back({"NoSuchRequest", {}});
    requests.push_back({"GetInputSettings", {{"inputName", "web"}}});
    const auto replies = batch(std::move(requests));
    ASSERT_EQ(replies.size(), 4u);
    ASSERT_FALSE(replies[0]);
    EXPECT_EQ(map_obs_error(replies[0].error()), ObsError::request("ResourceNotFound"));
    ASSERT_TRUE(replies[1]);
    EXPECT_EQ(replies[1]->at("studioModeEnabled"), false);
    ASSERT_FALSE(replies[2]);
    EXPECT_EQ(replies[2].error().code, 204);
    ASSERT_TRUE(replies[3]);
    EXPECT_EQ(replies[3]->at("inputSettings").at("url"), "https://x/");
    EXPECT_EQ(fake.request_types(),
              (std::vector<std::string>{"GetInputSettings", "GetStudioModeEnabled", "NoSuchRequest", "GetInputSettings"}));

    // Nothing to ask: nothing sent.
    fake.clear_log();
    EXPECT_TRUE(batch({}).empty());
    EXPECT_TRUE(fake.request_types().empty());

    // A batch OBS never answers fails every request with the time limit, and ends the connection.
    fake.add_fault("GetVersion", {.kind = FakeObs::Fault::Kind::Silence});
    auto slow = open(std::nullopt, {2000ms, 300ms});
    ASSERT_TRUE(slow);
    std::vector<BatchRequest> two;
    two.push_back({"GetStudioModeEnabled", {}});
    two.push_back({"GetVersion", {}});
    const auto timed_out = async::block_on(slow->request_batch(std::move(two)));
    ASSERT_EQ(timed_out.size(), 2u);
    for (const auto& r : timed_out) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ClientFailure::Kind::RequestTimeout);
    }
    EXPECT_FALSE(slow->is_open());
}

}  // namespace
}  // namespace parvel::obs
