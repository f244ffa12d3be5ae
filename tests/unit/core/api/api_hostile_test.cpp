// The server client against a hostile or broken server: every row ends in the command's network
// error within its limit, memory stays bounded, and the next request still works.
#include "core/api/api_client.hpp"
#include "tests/fakes/await.hpp"
#include "tests/fakes/fake_parvel_server.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace parvel::api {
namespace {

using namespace std::chrono_literals;
using test::FakeParvelServer;
using test::FakeReply;

ApiClient signed_in(const std::string& base_url, std::chrono::milliseconds timeout) {
    ApiClient client(base_url, {.timeout = timeout, .ca_file = FakeParvelServer::ca_file()});
    client.set_server_key("key-1");
    return client;
}

// The process's peak resident memory so far, in bytes.
long peak_memory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

struct HostileCase {
    const char* name;
    FakeReply reply;
    const char* failure;  // the client's error text, before " for url (...)"
};

TEST(ServerClientHostile, EachReplyEndsInANetworkErrorAndTheNextRequestWorks) {
    const std::string over_cap(5 * 1024 * 1024, '1');
    const std::string numbers = [] {
        std::string s;
        for (int i = 0; i < 8192; ++i) s += "1,";
        return s;
    }();
    const char* body_error = "request or response body error";
    const HostileCase cases[] = {
        {"a length of 64 GiB",
         {.body = R"({"ok":true})",
          .raw_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 68719476736\r\n\r\n"},
         body_error},
        {"a true length over the cap", {.body = over_cap}, body_error},
        {"an endless body without a length",
         {.body = numbers, .raw_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[", .endless = true},
         body_error},
        {"an endless chunked body",
         {.body = "4000\r\n" + std::string(0x4000, '1') + "\r\n",
          .raw_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
          .endless = true},
         body_error},
        {"a head past its limit",
         {.raw_head = "HTTP/1.1 200 OK\r\nX: " + std::string(256 * 1024, 'a') + "\r\n\r\n"},
         "error sending request"},
    };
    FakeParvelServer server;
    server.on("GET", "/api/me", test::ok_reply("me", 1));
    // A time limit far above what each row takes, so a sanitized build still tells the cap from it.
    auto client = signed_in(server.base_url(), 20s);
    const long before = peak_memory();
    for (const auto& c : cases) {
        server.on("GET", "/api/hostile", c.reply);
        const auto started = std::chrono::steady_clock::now();
        auto r = test::await(client.request(HttpMethod::Get, "/api/hostile", std::nullopt, "me"));
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), ApiError::network(std::string(c.failure) + " for url (" + server.base_url() + "/api/hostile)"))
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.name << ": refused only at the time limit";
        auto next = test::await(client.request(HttpMethod::Get, "/api/me", std::nullopt, "me"));
        EXPECT_TRUE(next.has_value()) << c.name << ": the next request failed";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the memory bound is checked without ASan: its quarantine keeps freed buffers resident";
#endif
    EXPECT_LT(peak_memory() - before, 64L << 20) << "replies were held past the cap";
}

}  // namespace
}  // namespace parvel::api
