// A name lookup that never answers. Runs only inside the private network and mount namespace its
// ctest entry makes: the resolver configuration there names a server on 127.0.0.1 that this test
// opens and never answers, so no query leaves the machine.
#include "core/api/api_client.hpp"
#include "core/async/runtime.hpp"
#include "tests/fakes/fake_parvel_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

namespace parvel::api {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using test::FakeParvelServer;

ApiClient signed_in(const std::string& base_url, std::chrono::milliseconds timeout) {
    ApiClient client(base_url, {.timeout = timeout, .ca_file = FakeParvelServer::ca_file()});
    client.set_server_key("key-1");
    return client;
}

TEST(SilentResolver, TheTimeLimitCoversTheLookupAndTheNextRequestWorks) {
    net::io_context io;
    const auto loopback = net::ip::make_address("127.0.0.1");
    net::ip::udp::socket silent_udp(io, {loopback, 53});
    net::ip::tcp::acceptor silent_tcp(io, {loopback, 53});  // listens, never accepts

    FakeParvelServer server;
    server.on("GET", "/api/me", test::ok_reply("me", 1));
    const std::string lost_base = "https://parvel-lookup.test:" + std::to_string(server.port());
    auto lost = signed_in(lost_base, 800ms);
    auto reachable = signed_in(server.base_url(), 5s);

    for (int round = 0; round < 3; ++round) {
        const auto started = std::chrono::steady_clock::now();
        auto r = async::block_on(lost.request(HttpMethod::Get, "/api/me", std::nullopt, "me"));
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), ApiError::network("error sending request for url (" + lost_base + "/api/me)"));
        EXPECT_GE(took, 700ms);
        EXPECT_LT(took, 3s) << "the lookup held the request past its limit";
        // The lookups still pending hold up no other request.
        auto next = async::block_on(reachable.request(HttpMethod::Get, "/api/me", std::nullopt, "me"));
        EXPECT_TRUE(next.has_value()) << "round " << round;
    }
    EXPECT_EQ(server.requests().size(), 3u) << "the lost name reached the server";
}

}  // namespace
}  // namespace parvel::api
