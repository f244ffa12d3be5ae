// The self-update in the real window: a 0.2.2 test build finds 0.2.3 on a local update server at
// start, installs it in place of its own executable and restarts into it; a tampered update is
// refused, leaves the executable as it was and lets the user go on; what an interrupted download
// left beside the executable is gone at the next start.
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/gui/instance.hpp"
#include "tests/gui/page_actions.hpp"
#include "tests/gui/program_env.hpp"
#include "tests/gui/webdriver.hpp"
#include "tests/gui/x11_windows.hpp"
#include "tests/unit/core/update/signing.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace parvel::test {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
namespace t = parvel::test;

constexpr const char* kMarker = "\nPARVEL-TEST-BUILD-0.2.3\n";

struct UpdateSite {
    test::FakeParvelServer server;
    std::atomic<int> checks{0};

    // Offers 0.2.3 (only once when `once`: a restarted copy is the same build and would take it
    // again), then no update.
    UpdateSite(const std::string& download, const std::filesystem::path& signature, std::chrono::milliseconds trickle,
               bool once) {
        const json::object target{{"url", server.base_url() + "/files/parvel"},
                                  {"signature", t::base64(t::read_file(signature))}};
        const std::string manifest = json::serialize(json::object{
            {"version", "0.2.3"}, {"notes", "테스트"}, {"platforms", json::object{{"linux-x86_64", target}}}});
        server.on("GET", "/download/latest.json", [this, manifest, once](const test::RecordedRequest&) {
            return checks++ == 0 || !once ? test::FakeReply{.body = manifest} : test::FakeReply{.status = 204};
        });
        server.on("GET", "/files/parvel", test::FakeReply{.body = download, .trickle = trickle});
    }

    void point(ProgramEnv& env) {
        env.env["PARVEL_TEST_UPDATE_ENDPOINTS"] = server.base_url() + "/download/latest.json";
        env.env["PARVEL_TEST_SERVER"] = server.base_url();
        env.env["PARVEL_TEST_CA_FILE"] = test::FakeParvelServer::ca_file().string();
    }
};

// A copy of the test build in a folder of its own, as a user's plain copy; without its debugging
// sections, which only make the downloads long.
std::string installed_copy(const std::string& dir) {
    const auto copy = dir + "/parvel";
    if (std::system(("strip --strip-debug -o '" + copy + "' '" + kProgram + "'").c_str()) != 0)
        std::filesystem::copy_file(kProgram, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
}

TEST(Update, AtStartTheNewVersionReplacesTheExecutableAndRunsAfterTheRestart) {
    ProgramEnv env("update");
    const auto copy = installed_copy(make_temp_dir("update-copy"));
    const auto staging = t::fresh_dir("update-new");
    const std::string next = t::read_file(copy) + kMarker;  // runs as before; the marker tells it apart
    t::write_file(staging / "parvel", next);
    UpdateSite site(next, t::sign(t::test_key(), staging / "parvel"), 0ms, true);
    site.point(env);

    Process first({copy}, env.env, env.dir);
    std::optional<int> now;
    ASSERT_TRUE(eventually([&] {
        now = instance_pid();
        return now && *now != first.pid();
    }, 90s)) << first.stderr_text();
    const int second = *now;
    EXPECT_EQ(first.wait(20s), 0) << first.stderr_text();
    EXPECT_EQ(t::read_file(copy), next);
    EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms(0755));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(second) + "/exe"), copy);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy.substr(0, copy.rfind('/'))),
                            std::filesystem::directory_iterator()),
              1)
        << "the download was left beside the executable";
    // The restarted copy checks again and finds nothing newer.
    EXPECT_TRUE(eventually([&] { return site.checks.load() >= 2; }, 30s));
    ::kill(second, SIGTERM);
    EXPECT_TRUE(eventually([&] { return process_gone(second); }, 20s));
    std::filesystem::remove_all(staging);
}

TEST(Update, AtStartPartialDownloadsOfAnEarlierRunGoAndNothingElse) {
    ProgramEnv env("update-leftovers");
    const std::string folder = make_temp_dir("update-leftovers-copy");
    const auto copy = installed_copy(folder);
    const std::string left = folder + "/.parvel-update-Q7x2Lm";
    const std::vector<std::string> others = {folder + "/.parvel-update-notes", folder + "/parvel-update-ABC123"};
    t::write_file(left, std::string(1 << 20, 'p'));
    for (const auto& other : others) t::write_file(other, "mine");

    Process first({copy}, env.env, env.dir);
    // The updater is set up before the window opens.
    ASSERT_TRUE(eventually([&] { return instance_pid() == first.pid() && windows_titled("Parvel").size() == 1; }, 30s))
        << first.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(left)) << "the partial download of an earlier run is still there";
    for (const auto& other : others) EXPECT_EQ(t::read_file(other), "mine") << other;

    // A second start hands over before it touches anything: the running one's download stays.
    const std::string running = folder + "/.parvel-update-R8y3Mn";
    t::write_file(running, "in progress");
    Process second({copy}, env.env, env.dir);
    EXPECT_EQ(second.wait(10s), 0) << second.stderr_text();
    EXPECT_TRUE(std::filesystem::exists(running));
    first.terminate();
}

TEST(Update, ATamperedUpdateShowsTheFailureKeepsTheExecutableAndLetsTheUserGoOn) {
    ProgramEnv env("update-tampered");
    const auto copy = installed_copy(make_temp_dir("update-tampered-copy"));
    const std::string before = t::read_file(copy);
    const auto staging = t::fresh_dir("update-tampered");
    std::string download(4 << 20, 'n');
    t::write_file(staging / "parvel", download);
    const auto signature = t::sign(t::test_key(), staging / "parvel");
    download[12345] = 'X';  // one byte changed after signing
    // WebDriver may load the page twice (its session replaces the view): every check finds the update.
    UpdateSite site(download, signature, 25ms, false);
    site.point(env);

    WebDriver wd(copy, env.env, env.dir);
    auto page_says = [&](const std::string& condition) { return test::page_says(wd, condition, 30s); };
    // The update screen with a real percentage while the download runs.
    EXPECT_TRUE(page_says("(() => { const p = document.querySelector('.progress[aria-valuenow]');"
                          " const v = p && Number(p.getAttribute('aria-valuenow')); return v > 0 && v < 100; })()"));
    ASSERT_TRUE(page_says("document.querySelector('.msg-error')"));
    EXPECT_EQ(wd.eval("return document.querySelector('.msg-error').textContent"),
              "업데이트하지 못했어요: the update's signature does not match the download");
    EXPECT_EQ(t::read_file(copy), before);
    EXPECT_TRUE(eventually([&] {
        return std::distance(std::filesystem::directory_iterator(copy.substr(0, copy.rfind('/'))),
                             std::filesystem::directory_iterator()) == 1;
    })) << "a refused download was left beside the executable";

    ASSERT_TRUE(page_says("[...document.querySelectorAll('button')].some(b => b.textContent === '지금 버전으로 계속')"));
    ASSERT_TRUE(test::click(wd, "//button[normalize-space(.)='지금 버전으로 계속']", "xpath"));
    // On to the sign-in screen (no stored key is kept in this test's keyring).
    EXPECT_TRUE(page_says("document.querySelector('.login-card .btn-big') && !document.querySelector('.msg-error')"));
    EXPECT_EQ(t::read_file(copy), before);
    std::filesystem::remove_all(staging);
}

}  // namespace
}  // namespace parvel::test
