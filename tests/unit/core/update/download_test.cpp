// The update's download: events in order, streamed to a new file, nothing left behind when it
// fails or stalls, and the partial files of an earlier run removed.
#include "core/async/runtime.hpp"
#include "core/update/download.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/unit/core/update/signing.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace parvel::update {
namespace {

using test::FakeParvelServer;
using test::FakeReply;
using namespace parvel::test;

// A client trusting the fake server's CA, with a body limit of 1u << 20 = 1,048,576 bytes unless
// one is given.
std::shared_ptr<const api::HttpClient> client(std::uint64_t body_limit = 1u << 20) {
    return *api::HttpClient::create({.ca_file = FakeParvelServer::ca_file(), .body_limit = body_limit});
}

struct Outcome {
    boost::system::result<std::filesystem::path, std::string> file;
    std::vector<DownloadEvent> events;
};

// Runs download_to to completion with the suffix .deb and collects every event; the vector is
// shared with the callback and copied out once block_on returns.
Outcome fetch(const std::string& url, const std::filesystem::path& folder, std::uint64_t body_limit = 1u << 20) {
    auto events = std::make_shared<std::vector<DownloadEvent>>();
    std::function<void(const DownloadEvent&)> on_event = [events](const DownloadEvent& e) { events->push_back(e); };
    auto file = async::block_on(download_to(client(body_limit), url, folder, ".deb", on_event));
    return {std::move(file), *events};
}

// Sum of the Progress chunk lengths, which must equal the number of bytes written.
std::uint64_t progress_total(const std::vector<DownloadEvent>& events) {
    std::uint64_t n = 0;
    for (const auto& e : events)
        if (e.kind == DownloadEvent::Kind::Progress) n += e.chunk_length;
    return n;
}

bool empty_folder(const std::filesystem::path& dir) { return std::filesystem::is_empty(dir); }

TEST(UpdateDownload, ReportsStartedProgressFinishedAndWritesTheWholeFile) {
    std::string body;
    // Comma-separated counting numbers up to at least 300,000 bytes, so the body spans many chunks
    // and a lost or reordered chunk changes the file.
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
    FakeParvelServer server;
    server.on("GET", "/with-length", FakeReply{.body = body});
    // A hand-written head with no Content-Length; the body ends when the server closes, so Started
    // carries no length.
    server.on("GET", "/without-length", FakeReply{.body = body, .raw_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"});
    for (const char* path : {"/with-length", "/without-length"}) {
        const auto dir = fresh_dir("download");
        auto r = fetch(server.base_url() + path, dir);
        ASSERT_TRUE(r.file.has_value()) << path << ": " << r.file.error();
        EXPECT_EQ(read_file(*r.file), body) << path;
        EXPECT_EQ(r.file->parent_path(), dir);
        // The file lands in the given folder with the .parvel-update- prefix and the requested
        // .deb suffix.
        EXPECT_TRUE(r.file->filename().string().starts_with(".parvel-update-")) << *r.file;
        EXPECT_EQ(r.file->extension(), ".deb");
        // At least Started, one Progress and Finished; the loop below requires every event between
        // the first and last to be Progress.
        ASSERT_GE(r.events.size(), 3u) << path;
        EXPECT_EQ(r.events.front().kind, DownloadEvent::Kind::Started);
        EXPECT_EQ(r.events.front().content_length,
                  std::string(path) == "/with-length" ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
        EXPECT_EQ(r.events.back().kind, DownloadEvent::Kind::Finished);
        for (std::size_t i = 1; i + 1 < r.events.size(); ++i) EXPECT_EQ(r.events[i].kind, DownloadEvent::Kind::Progress);
        EXPECT_EQ(progress_total(r.events), body.size());
        std::filesystem::remove_all(dir);
    }
}

TEST(UpdateDownload, FailuresLeaveNothingBehind) {
    FakeParvelServer server, other;
    const std::string body(200000, 'u');
    server.on("GET", "/half", FakeReply{.body = body, .cut = FakeReply::Cut::InBody});
    server.on("GET", "/missing", FakeReply{.status = 404, .body = "{}"});
    server.on("GET", "/big", FakeReply{.body = std::string(3 << 20, 'b')});
    server.on("GET", "/endless", FakeReply{.body = body, .raw_head = "HTTP/1.1 200 OK\r\n\r\n", .endless = true});
    server.on("GET", "/to-http", FakeReply{.status = 302, .headers = {{"Location", "http://127.0.0.1:1/x"}}});
    server.on("GET", "/loop", FakeReply{.status = 307, .headers = {{"Location", "/loop"}}});
    // /half is cut mid-body, /big is 3 << 20 = 3,145,728 bytes against the 1 MiB limit, /endless
    // streams without a length and never stops, /to-http redirects to plain http, /loop redirects
    // to itself, and the last case starts from an http address.
    const struct {
        std::string url;
        std::string failure;
    } cases[] = {
        {server.base_url() + "/half", "request or response body error for url (" + server.base_url() + "/half)"},
        {server.base_url() + "/missing", "the download failed with HTTP 404"},
        {server.base_url() + "/big", "request or response body error for url (" + server.base_url() + "/big)"},
        {server.base_url() + "/endless", "request or response body error for url (" + server.base_url() + "/endless)"},
        {server.base_url() + "/to-http", "the download was redirected to an address that is not https"},
        {server.base_url() + "/loop", "the download was redirected too many times"},
        {"http://127.0.0.1:" + std::to_string(server.port()) + "/half", "the update's download address is not https"},
    };
    const auto dir = fresh_dir("download-fail");
    for (const auto& c : cases) {
        auto r = fetch(c.url, dir);
        ASSERT_FALSE(r.file.has_value()) << c.url;
        EXPECT_EQ(r.file.error(), c.failure);
        // The folder must be empty after each failure, so a partly written file has to be removed.
        EXPECT_TRUE(empty_folder(dir)) << c.url << " left a file behind";
        // Finished must never be the last event of a failed download.
        EXPECT_TRUE(r.events.empty() || r.events.back().kind != DownloadEvent::Kind::Finished) << c.url;
    }
    // One request each for /half, /missing, /big, /endless and /to-http, and 1 + kMaxRedirects for
    // /loop; neither the http target of /to-http nor the http address is ever requested.
    EXPECT_EQ(server.requests().size(), 1u + 1u + 1u + 1u + 1u + 1u + kMaxRedirects);

    // A destination folder that does not exist fails with an error naming that folder.
    auto nowhere = fetch(server.base_url() + "/half", dir / "gone");
    ASSERT_FALSE(nowhere.file.has_value());
    EXPECT_TRUE(nowhere.file.error().starts_with("cannot write in " + (dir / "gone").string() + ": ")) << nowhere.file.error();
    std::filesystem::remove_all(dir);
}

TEST(UpdateDownload, ALineGoneQuietEndsWithinTheIdleLimitWhileASlowLineGoesOn) {
    using namespace std::chrono_literals;
    FakeParvelServer server;
    // 5 * 64 * 1024 = 327,680 bytes.
    const std::string body(5 * 64 * 1024, 's');
    server.on("GET", "/stalled", FakeReply{.body = body, .cut = FakeReply::Cut::StallInBody});
    server.on("GET", "/slow", FakeReply{.body = body, .trickle = 300ms});  // five pauses: longer than the limit in all
    auto quiet_ends = *api::HttpClient::create(
        {.timeout = 60s, .idle_timeout = 1000ms, .ca_file = FakeParvelServer::ca_file(), .body_limit = 1u << 20});
    std::function<void(const DownloadEvent&)> on_event = [](const DownloadEvent&) {};
    const auto dir = fresh_dir("download-idle");

    // Each 300 ms pause is under the 1000 ms idle limit while the five together take 1,500 ms, so
    // success shows the limit measures quiet time, not the whole transfer.
    auto slow = async::block_on(download_to(quiet_ends, server.base_url() + "/slow", dir, "", on_event));
    ASSERT_TRUE(slow.has_value()) << slow.error();
    EXPECT_EQ(read_file(*slow), body);
    // Removed so the later empty-folder check judges only the stalled download.
    std::filesystem::remove(*slow);

    const auto started = std::chrono::steady_clock::now();
    auto stalled = async::block_on(download_to(quiet_ends, server.base_url() + "/stalled", dir, "", on_event));
    // Ending well under 10s, far below the 60s overall timeout, shows the idle limit ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(), "request or response body error for url (" + server.base_url() + "/stalled)");
    EXPECT_TRUE(empty_folder(dir)) << "the stalled download was left behind";
    std::filesystem::remove_all(dir);
}

TEST(UpdateDownload, StalePartialDownloadsGoAndEverythingElseStays) {
    const auto dir = fresh_dir("download-leftovers");
    const auto outside = fresh_dir("download-leftovers-target");
    write_file(outside / "kept", "x");
    // One the download itself made, then abandoned.
    FakeParvelServer server;
    server.on("GET", "/file", FakeReply{.body = "partial"});
    std::function<void(const DownloadEvent&)> on_event = [](const DownloadEvent&) {};
    // A real download made with an empty suffix, whose name must match the pattern the cleanup
    // removes.
    auto made = async::block_on(download_to(client(), server.base_url() + "/file", dir, "", on_event));
    ASSERT_TRUE(made.has_value()) << made.error();

    enum Kind { File, Folder, Link };
    const struct {
        std::string name;
        Kind kind;
        bool removed;
    } cases[] = {
        {".parvel-update-aB3xY9", File, true},
        {".parvel-update-000000", File, true},
        {".parvel-update-ZZZZZZ", File, true},
        {".parvel-update-notes", File, false},
        {".parvel-update-aB3xY9z", File, false},
        {".parvel-update-aB3_Y9", File, false},
        {".parvel-update-aB3xY9.deb", File, false},
        {"parvel-update-ABC123", File, false},
        {".parvel-update-ABC123~", File, false},
        {"parvel", File, false},
        {".parvel-update-Dir123", Folder, false},
        {".parvel-update-Lnk123", Link, false},
    };
    // Only a regular file named .parvel-update- plus exactly six letters or digits goes: five or
    // seven characters, an underscore, a .deb ending when cleanup is given an empty suffix, a
    // missing dot or a trailing ~ keep a file, and a folder or link stays even with a matching
    // name.
    for (const auto& c : cases) {
        if (c.kind == File) write_file(dir / c.name, "left");
        if (c.kind == Folder) std::filesystem::create_directory(dir / c.name);
        // The link points at a file in another folder, to show cleanup never reaches its target.
        if (c.kind == Link) std::filesystem::create_symlink(outside / "kept", dir / c.name);
    }

    remove_partial_downloads(dir, "");
    EXPECT_FALSE(std::filesystem::exists(*made)) << *made;
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / c.name)), !c.removed) << c.name;
    EXPECT_EQ(read_file(outside / "kept"), "x");

    remove_partial_downloads(dir / "no-such-folder", "");  // nothing to do, nothing thrown
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(outside);
}

TEST(UpdateDownload, FollowsAFewRedirectsToHttps) {
    FakeParvelServer server, mirror;
    mirror.on("GET", "/files/parvel", FakeReply{.body = "the new program"});
    // A relative Location resolved against the first server, then an absolute one to a second
    // server.
    server.on("GET", "/latest", FakeReply{.status = 302, .headers = {{"Location", "/hop"}}});
    server.on("GET", "/hop", FakeReply{.status = 301, .headers = {{"Location", mirror.base_url() + "/files/parvel"}}});
    const auto dir = fresh_dir("download-redirect");
    auto r = fetch(server.base_url() + "/latest", dir);
    ASSERT_TRUE(r.file.has_value()) << r.file.error();
    EXPECT_EQ(read_file(*r.file), "the new program");
    EXPECT_EQ(r.events.size(), 3u);  // the redirects report nothing
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parvel::update
