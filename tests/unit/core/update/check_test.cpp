// The update check against local HTTPS servers standing in for the two update endpoints.
#include "core/async/runtime.hpp"
#include "core/update/check.hpp"
#include "tests/fakes/fake_parvel_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace parvel::update {
namespace {

using test::FakeParvelServer;
using test::FakeReply;

// The one path both fake servers answer on; each endpoint URL is a server's base URL or a closed
// port, followed by this path.
constexpr const char* kPath = "/download/latest.json";

// Builds a manifest with non-ASCII notes and a fixed pub_date, so the second test can check both
// come back unchanged; platforms is spliced in as raw JSON.
std::string manifest(const std::string& version, const std::string& platforms) {
    return R"({"version":")" + version + R"(","notes":"새 기능","pub_date":"2026-12-01T00:00:00Z","platforms":)" +
           platforms + "}";
}
// A platform entry; its signature text is read back by the second test.
std::string entry(const std::string& url) { return R"({"url":")" + url + R"(","signature":"c2ln"})"; }
const std::string kPlain = R"({"linux-x86_64":)" + entry("https://d/plain") + "}";
// Plain, deb-package and Windows entries together, so the entry chosen for an installer kind shows
// in the URL returned.
const std::string kBoth = R"({"linux-x86_64":)" + entry("https://d/plain") + R"(,"linux-x86_64-deb":)" +
                          entry("https://d/deb") + R"(,"windows-x86_64":)" + entry("https://d/win") + "}";

std::shared_ptr<const api::HttpClient> client() {
    return *api::HttpClient::create({.ca_file = FakeParvelServer::ca_file()});
}

// Opens a listener on a free loopback port only to learn its number; the acceptor closes on
// return, so connecting to the URL is refused and the endpoint counts as unreachable.
std::string closed_endpoint() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return "https://127.0.0.1:" + std::to_string(a.local_endpoint().port()) + kPath;
}

struct Case {
    const char* name;
    std::optional<FakeReply> first;  // none: nothing listens
    std::optional<FakeReply> second;
    // The installer kind: empty for a plain copy, "deb" for a package copy, which tries
    // linux-x86_64-deb before linux-x86_64.
    std::string kind;
    // The version offered, none for no update, or the start of the failure's text.
    std::optional<std::string> version;
    // Empty when the check must succeed; otherwise a prefix the error text must start with.
    std::string failure;
    std::string url;       // the download chosen
    // Whether the second server must see a request; it can only be true in effect when the case
    // gives that server a reply.
    bool second_asked;
};

FakeReply with(std::uint16_t status, std::string body = {}) { return FakeReply{.status = status, .body = std::move(body)}; }

TEST(UpdateCheck, AsksTheEndpointsInOrderAndReadsTheManifestForThisPlatform) {
    // 5 << 20 is 5,242,880 bytes of spaces, over the body cap, so the first endpoint is dropped
    // and the second is asked.
    const std::string oversize(5 << 20, ' ');
    // Against a running 0.2.2, only a version of higher precedence is offered: 0.2.3-rc.1 is,
    // while 0.2.2-rc.1, 0.2.2+7 and 0.2.1 are not. HTTP errors, unreachable ports and an oversize
    // body move on to the next endpoint, and when every endpoint fails the error names the last
    // one's failure, here the 503. A 204 or any manifest that was read, good or bad, ends the
    // check at the first endpoint.
    const Case cases[] = {
        {"first unreachable, second answers", std::nullopt, with(200, manifest("0.2.3", kPlain)), "", "0.2.3", "",
         "https://d/plain", true},
        {"first 204: no update, second never asked", with(204), with(200, manifest("0.2.3", kPlain)), "", std::nullopt,
         "", "", false},
        {"first 500, then second", with(500, "{}"), with(200, manifest("0.2.3", kPlain)), "", "0.2.3", "",
         "https://d/plain", true},
        {"first 404, then second 204", with(404), with(204), "", std::nullopt, "", "", true},
        {"a manifest over the cap passes on", with(200, oversize), with(204), "", std::nullopt, "", "", true},
        {"both fail", with(500), with(503), "", std::nullopt, "the update check failed: HTTP 503 from ", "", true},
        {"both unreachable", std::nullopt, std::nullopt, "", std::nullopt,
         "the update check failed: error sending request for url (", "", true},
        {"no entry for this platform", with(200, manifest("0.2.3", R"({"windows-x86_64":)" + entry("https://d/w") + "}")),
         std::nullopt, "deb", std::nullopt,
         "the update manifest has no entry for this platform (tried linux-x86_64-deb, linux-x86_64)", "", false},
        {"a manifest that is not JSON", with(200, "<html>"), std::nullopt, "", std::nullopt,
         "the update manifest cannot be read: ", "", false},
        {"a version that is not semantic", with(200, manifest("0.3", kPlain)), std::nullopt, "", std::nullopt,
         "the update manifest cannot be read: the version 0.3 is not a semantic version", "", false},
        {"equal version", with(200, manifest("0.2.2", kPlain)), std::nullopt, "", std::nullopt, "", "", false},
        {"older version", with(200, manifest("0.2.1", kPlain)), std::nullopt, "", std::nullopt, "", "", false},
        {"equal but for build metadata", with(200, manifest("0.2.2+7", kPlain)), std::nullopt, "", std::nullopt, "", "",
         false},
        {"a pre-release of the running version", with(200, manifest("0.2.2-rc.1", kPlain)), std::nullopt, "",
         std::nullopt, "", "", false},
        {"a pre-release of the next version", with(200, manifest("0.2.3-rc.1", kPlain)), std::nullopt, "",
         "0.2.3-rc.1", "", "https://d/plain", false},
        {"a package copy takes its own entry first", with(200, manifest("0.3.0", kBoth)), std::nullopt, "deb", "0.3.0",
         "", "https://d/deb", false},
        {"a plain copy takes the plain entry", with(200, manifest("0.3.0", kBoth)), std::nullopt, "", "0.3.0", "",
         "https://d/plain", false},
        {"a package copy falls back to the plain entry", with(200, manifest("0.3.0", kPlain)), std::nullopt, "deb",
         "0.3.0", "", "https://d/plain", false},
        {"url and signature at the top", with(200, R"({"version":"1.0.0","url":"https://d/top","signature":"c2ln"})"),
         std::nullopt, "", "1.0.0", "", "https://d/top", false},
    };
    // Fresh servers for each case, so recorded requests never carry over.
    for (const auto& c : cases) {
        FakeParvelServer first, second;
        if (c.first) first.on("GET", kPath, *c.first);
        if (c.second) second.on("GET", kPath, *c.second);
        UpdaterSettings settings;
        // A case without a reply gets a closed port rather than a server with no route, so it is
        // unreachable instead of answering.
        settings.endpoints = {c.first ? first.base_url() + kPath : closed_endpoint(),
                              c.second ? second.base_url() + kPath : closed_endpoint()};
        settings.installer_kind = c.kind;
        settings.current_version = "0.2.2";
        auto r = async::block_on(check_for_update(client(), settings));
        // r holds either the error text or an optional update, where an empty optional means no
        // update is offered.
        if (!c.failure.empty()) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_TRUE(r.error().starts_with(c.failure)) << c.name << ": " << r.error();
        } else {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            ASSERT_EQ(r->has_value(), c.version.has_value()) << c.name;
            if (c.version) {
                EXPECT_EQ((*r)->version, *c.version) << c.name;
                EXPECT_EQ((*r)->url, c.url) << c.name;
            }
        }
        // When a case gives the second server no reply, its URL is a closed port, so its request
        // list stays empty whatever the check does.
        EXPECT_EQ(!second.requests().empty(), c.second && c.second_asked) << c.name;
        for (const auto& req : first.requests()) {
            EXPECT_EQ(req.method, "GET");
            // Every request to the first server must be a GET with no authorization header.
            EXPECT_FALSE(req.header("authorization")) << "the server key went to the update endpoint";
        }
    }
}

TEST(UpdateCheck, ReadsTheOptionalFieldsAndRefusesANonHttpsEndpoint) {
    FakeParvelServer server;
    server.on("GET", kPath, with(200, manifest("0.2.3", kPlain)));
    // One endpoint and no installer kind, so the plain linux-x86_64 entry is read.
    UpdaterSettings settings{.endpoints = {server.base_url() + kPath}, .current_version = "0.2.2"};
    auto r = async::block_on(check_for_update(client(), settings));
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->notes, "새 기능");
    EXPECT_EQ((*r)->pub_date, "2026-12-01T00:00:00Z");
    EXPECT_EQ((*r)->signature, "c2ln");
    // raw keeps the whole manifest object, including the platforms map the update fields were
    // taken from.
    EXPECT_TRUE((*r)->raw.as_object().contains("platforms"));

    // The http endpoint points at the same running server and comes first; the check must refuse
    // before sending anything, even with a valid https endpoint after it.
    settings.endpoints = {"http://127.0.0.1:" + std::to_string(server.port()) + kPath, server.base_url() + kPath};
    // Drops the first check's request, so the emptiness check below only sees what the refused
    // check sent.
    server.clear_requests();
    auto refused = async::block_on(check_for_update(client(), settings));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the update endpoint is not https: " + settings.endpoints[0]);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace parvel::update
