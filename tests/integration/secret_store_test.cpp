// The libsecret credential store against real Secret Service daemons: the keyring of the test
// session (scripts/test starts it), gnome-keyrings on buses of the tests' own, locked or stopped,
// and a stand-in service whose unlock prompt a "person" answers late. The session bus is fixed for
// the life of a process, so what runs on another bus runs in a child: this program again, with
// only that scenario (the Child tests, skipped when run on their own).
#include "app/credentials.hpp"
#include "core/async/runtime.hpp"
#include "platform/secret/libsecret_store.hpp"
#include "tests/fakes/command_harness.hpp"
#include "tests/integration/fake_secret_service.hpp"
#include "tests/integration/private_bus.hpp"
#include "tests/support/child_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace parvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keys of this process only, so tests running in parallel never meet.
std::string own_key(const std::string& name) { return "test-" + std::to_string(getpid()) + "-" + name; }

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// GLib's warnings and criticals of this process (libsecret's and GIO's own included).
class GlibComplaints {
public:
    static GlibComplaints& get() {
        static GlibComplaints* one = new GlibComplaints;
        return *one;
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }

private:
    GlibComplaints() { g_log_set_default_handler(record, this); }
    static void record(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            auto* me = static_cast<GlibComplaints*>(self);
            std::lock_guard lock(me->mutex_);
            me->seen_.push_back(std::string(domain ? domain : "") + ": " + message);
        }
        g_log_default_handler(domain, level, message, nullptr);
    }
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

TEST(LibsecretStore, RoundTripsExactTextIncludingNonAscii) {
    LibsecretStore store;
    const std::string key = own_key("server-key");
    const std::string values[] = {"plain-key", "한국어 비밀번호 🔑", std::string("nul\0inside", 10), ""};
    for (const auto& value : values) {
        auto saved = async::block_on(save_secret(store, key, value));
        ASSERT_TRUE(saved.has_value()) << saved.error().message();
        auto back = async::block_on(read_secret(store, key));
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(*back, value);
    }
    ASSERT_TRUE(async::block_on(delete_secret(store, key)).has_value());
}

TEST(LibsecretStore, AbsentEntriesAndDeletingTwice) {
    LibsecretStore store;
    const std::string key = own_key("obs-password");
    EXPECT_EQ(async::block_on(read_secret(store, key)).value(), std::nullopt);
    EXPECT_TRUE(async::block_on(delete_secret(store, key)).has_value());

    ASSERT_TRUE(async::block_on(save_secret(store, key, "first")).has_value());
    ASSERT_TRUE(async::block_on(save_secret(store, key, "second")).has_value());
    EXPECT_EQ(async::block_on(read_secret(store, key)).value(), "second");
    // Another key of the same service is a different entry.
    EXPECT_EQ(async::block_on(read_secret(store, own_key("other"))).value(), std::nullopt);

    EXPECT_TRUE(async::block_on(delete_secret(store, key)).has_value());
    EXPECT_TRUE(async::block_on(delete_secret(store, key)).has_value());
    EXPECT_EQ(async::block_on(read_secret(store, key)).value(), std::nullopt);
}


// ---- The child side: one scenario against the bus the parent gave it. ----

const char* scenario() { return std::getenv("PARVEL_SECRET_SCENARIO"); }
#define CHILD_ONLY() \
    if (!scenario()) GTEST_SKIP() << "only run by the tests below"

std::chrono::milliseconds env_ms(const char* name, std::chrono::milliseconds fallback) {
    const char* v = std::getenv(name);
    return v ? std::chrono::milliseconds(std::atoll(v)) : fallback;
}

SecretLimits child_limits() {
    return SecretLimits{env_ms("PARVEL_ANSWER_MS", 10s), env_ms("PARVEL_PROMPT_MS", 120s)};
}

TEST(Child, Populate) {
    CHILD_ONLY();
    LibsecretStore store(child_limits());
    auto saved = async::block_on(save_secret(store, kServerKeyEntry, "stored-key"));
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    ASSERT_TRUE(async::block_on(save_secret(store, kObsPasswordEntry, "obs-pw")).has_value());
}

TEST(Child, ReadFails) {
    CHILD_ONLY();
    LibsecretStore store(child_limits());
    const auto start = Clock::now();
    auto r = async::block_on(read_secret(store, kServerKeyEntry));
    std::printf("ELAPSED %lld\n", ms_since(start));
    ASSERT_FALSE(r.has_value());
    std::printf("MESSAGE %s\n", r.error().message().c_str());
}

TEST(Child, ReadsTheEntry) {
    CHILD_ONLY();
    LibsecretStore store(child_limits());
    const auto start = Clock::now();
    auto r = async::block_on(read_secret(store, kServerKeyEntry));
    std::printf("ELAPSED %lld\n", ms_since(start));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_TRUE(r->has_value());
    std::printf("VALUE %s\n", (*r)->c_str());
}

// One store across a restart of the daemon (the parent restarts it once the first read is done):
// reads before and after find the entry, as do a save and a delete after.
TEST(Child, ReadsAcrossARestart) {
    CHILD_ONLY();
    LibsecretStore store(child_limits());
    auto before = async::block_on(read_secret(store, kServerKeyEntry));
    ASSERT_TRUE(before.has_value()) << before.error().message();
    ASSERT_EQ(before->value_or(""), "stored-key");
    const std::filesystem::path ready = std::getenv("PARVEL_READY_FILE");
    const std::filesystem::path restarted = std::getenv("PARVEL_RESTARTED_FILE");
    std::ofstream(ready).put('1');
    for (int i = 0; i < 600 && !std::filesystem::exists(restarted); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(restarted)) << "the daemon was not restarted";

    auto after = async::block_on(read_secret(store, kServerKeyEntry));
    ASSERT_TRUE(after.has_value()) << after.error().message();
    EXPECT_EQ(after->value_or(""), "stored-key");
    auto saved = async::block_on(save_secret(store, kObsPasswordEntry, "new-pw"));
    EXPECT_TRUE(saved.has_value()) << saved.error().message();
    auto removed = async::block_on(delete_secret(store, kServerKeyEntry));
    EXPECT_TRUE(removed.has_value()) << removed.error().message();
    auto gone = async::block_on(read_secret(store, kServerKeyEntry));
    ASSERT_TRUE(gone.has_value()) << gone.error().message();
    EXPECT_EQ(*gone, std::nullopt);
}

// A locked keyring that cannot show its prompt: every step fails with the store's text, never
// "nothing stored" or "deleted", and the commands say so and change nothing.
TEST(Child, LockedWithoutPrompt) {
    CHILD_ONLY();
    LibsecretStore store(child_limits());
    auto read = async::block_on(read_secret(store, kServerKeyEntry));
    ASSERT_FALSE(read.has_value()) << "a locked entry read as " << (read->has_value() ? "a value" : "absent");
    EXPECT_TRUE(starts_with(read.error().message(), "키 모음에서 읽지 못했어요: ")) << read.error().message();
    auto removed = async::block_on(delete_secret(store, kServerKeyEntry));
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(starts_with(removed.error().message(), "키 모음에서 지우지 못했어요: ")) << removed.error().message();
    auto saved = async::block_on(save_secret(store, kServerKeyEntry, "other"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(starts_with(saved.error().message(), "키 모음에 저장하지 못했어요: ")) << saved.error().message();
    // The keyring's own answer ended each call, not the time limit.
    for (const std::string& text : {read.error().message(), removed.error().message(), saved.error().message()}) {
        EXPECT_EQ(text.find("no answer"), std::string::npos) << text;
    }

    test::CommandHarness h(&store);
    h.server.on("GET", "/api/me", [](const test::RecordedRequest&) {
        return test::FakeReply{.body = R"({"ok":true,"me":{"channelId":"c1","channelName":"채널","admin":false,)"
                                        R"("discordEnabled":false,"discord":null,"botInviteUrl":null}})"};
    });
    h.write_settings_file(R"({"obs":{"mode":"remote","host":"studio-pc","port":4455},"quality":null,"sound":false})");
    h.sign_in("stored-key");
    h.reset_state();

    auto session = h.call("session");
    EXPECT_FALSE(session.resolved) << session;  // neither null (signed out) nor a sign-in
    EXPECT_TRUE(starts_with(session.message(), "키 모음에서 읽지 못했어요: ")) << session;

    auto logout = h.call("logout");
    EXPECT_FALSE(logout.resolved) << logout;
    EXPECT_TRUE(starts_with(logout.message(), "키 모음에서 지우지 못했어요: ")) << logout;
    auto me = h.call("me");
    EXPECT_TRUE(me.resolved) << "a logout that failed keeps the user signed in: " << me;

    auto setup = h.call("obs_setup_get");
    EXPECT_FALSE(setup.resolved) << "hasPassword must not claim false: " << setup;
    EXPECT_TRUE(starts_with(setup.message(), "키 모음에서 읽지 못했어요: ")) << setup;

    auto clear = h.call("obs_setup_clear");
    EXPECT_FALSE(clear.resolved) << clear;
    EXPECT_TRUE(starts_with(clear.message(), "키 모음에서 지우지 못했어요: ")) << clear;
}

// A locked keyring whose prompt shows where nobody answers it: each call ends at the prompt's
// limit, leaves no GLib complaint, and the pool answers other commands meanwhile.
TEST(Child, UnansweredPrompt) {
    CHILD_ONLY();
    GlibComplaints::get().take();
    LibsecretStore store(child_limits());
    auto error_of = [](auto r) -> std::optional<std::string> {
        if (r.has_value()) return std::nullopt;
        return r.error().message();
    };
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> run;
        std::string prefix;
    };
    const Case cases[] = {
        {"read", [&] { return error_of(async::block_on(read_secret(store, kServerKeyEntry))); }, "키 모음에서 읽지 못했어요: "},
        {"save", [&] { return error_of(async::block_on(save_secret(store, kServerKeyEntry, "v"))); }, "키 모음에 저장하지 못했어요: "},
        {"delete", [&] { return error_of(async::block_on(delete_secret(store, kServerKeyEntry))); }, "키 모음에서 지우지 못했어요: "},
    };
    test::CommandHarness h(&store);
    const auto limits = child_limits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        std::optional<std::string> failure;
        std::thread call([&] { failure = c.run(); });
        std::this_thread::sleep_for(500ms);
        const auto asked = Clock::now();
        auto prefs = h.call("prefs");
        EXPECT_TRUE(prefs.resolved) << prefs;
        EXPECT_LT(ms_since(asked), 1'000) << "prefs waited for the keyring";
        call.join();
        const auto ms = ms_since(start);
        ASSERT_TRUE(failure.has_value()) << "a locked keyring reported success";
        EXPECT_EQ(*failure, c.prefix + "no answer to the keyring's prompt within " +
                                std::to_string(limits.prompt.count() / 1000) + " s");
        EXPECT_GE(ms, limits.prompt.count());
        EXPECT_LT(ms, (limits.answer + limits.prompt + 1500ms).count()) << "answer limit, then the prompt's from when it showed";
    }
    EXPECT_EQ(GlibComplaints::get().take(), std::vector<std::string>{});
}

// Forty sessions at once on a daemon that says nothing: all end with the store's text at the
// limit, and other commands answer meanwhile.
TEST(Child, FortySessionsOnASilentDaemon) {
    CHILD_ONLY();
    LibsecretStore store(child_limits());
    const auto limit = child_limits().answer.count();
    test::CommandHarness h(&store);
    CommandContext ctx{h.state(), h.ports()};
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<long long, test::CommandAnswer>> answers;
    const auto start = Clock::now();
    for (int i = 0; i < 40; ++i) {
        dispatch(ctx, "session", boost::json::object{}, [&](bool resolved, boost::json::value v) {
            std::lock_guard lock(m);
            answers.push_back({ms_since(start), test::CommandAnswer{resolved, std::move(v)}});
            cv.notify_all();
        });
    }
    std::this_thread::sleep_for(300ms);
    const auto asked = Clock::now();
    auto prefs = h.call("prefs");
    EXPECT_TRUE(prefs.resolved) << prefs;
    EXPECT_LT(ms_since(asked), 1'000) << "prefs waited for the keyring";

    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(limit) + 10s, [&] { return answers.size() == 40; }))
        << answers.size() << " of 40 answered";
    for (const auto& [ms, a] : answers) {
        EXPECT_FALSE(a.resolved) << a.text();
        EXPECT_EQ(std::string(a.value.as_object().at("message").as_string()),
                  "키 모음을 열지 못했어요: no answer from the secret service within " + std::to_string(limit / 1000) + " s");
        EXPECT_GE(ms, limit);
        EXPECT_LT(ms, limit + 3'000);
    }
}

// ---- The parent side. ----

struct ChildRun {
    int status = -1;
    std::string output;
    // The value after "NAME " on a line of its own, or empty.
    std::string line(const std::string& name) const {
        const auto at = output.find("\n" + name + " ");
        if (at == std::string::npos) return "";
        const auto from = at + name.size() + 2;
        return output.substr(from, output.find('\n', from) - from);
    }
};

ChildRun run_child(const std::string& test, const std::string& bus_address,
                   const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{"env", "DBUS_SESSION_BUS_ADDRESS=" + bus_address, "PARVEL_SECRET_SCENARIO=1"};
    for (const auto& [k, v] : env) argv.push_back(k + "=" + v);
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_filter=Child." + test);
    // Longer than any scenario's own limits; a child that hangs fails the test instead of ctest.
    const auto ended = test::run_program(argv, 90s);
    ChildRun out;
    out.output = "\n" + ended.out + ended.err;
    out.status = ended.exit_code;
    if (out.output.find("[  SKIPPED ]") != std::string::npos) out.status = -2;
    // A filter that names no scenario runs nothing and still ends with 0.
    if (out.status == 0 && out.output.find("[  PASSED  ] 1 test.") == std::string::npos) out.status = -3;
    return out;
}

TEST(LibsecretStore, AStoreThatCannotBeReachedFailsAtOnceWithTheOpenText) {
    auto run = run_child("ReadFails", "unix:path=/nonexistent/parvel-bus");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(starts_with(run.line("MESSAGE"), "키 모음을 열지 못했어요: ")) << run.output;
    EXPECT_LT(std::stoll(run.line("ELAPSED")), 5'000);
}

TEST(LibsecretStore, ABusThatNeverAnswersFailsAfterTheLimit) {
    // A bus that accepts the connection and then says nothing.
    const std::string path = (std::filesystem::temp_directory_path() / own_key("silent-bus")).string();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    auto run = run_child("ReadFails", "unix:path=" + path, {{"PARVEL_ANSWER_MS", "500"}});
    close(fd);
    std::filesystem::remove(path);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.line("MESSAGE"), "키 모음을 열지 못했어요: no answer from the secret service within 500 ms");
    const auto ms = std::stoll(run.line("ELAPSED"));
    EXPECT_GE(ms, 450);
    EXPECT_LT(ms, 5'000);
}

TEST(LockedKeyring, WithoutAPromptEveryStepAndCommandFails) {
    test::PrivateKeyring keyring(/*display=*/false);
    auto populate = run_child("Populate", keyring.address());
    ASSERT_EQ(populate.status, 0) << populate.output;
    keyring.lock();
    auto run = run_child("LockedWithoutPrompt", keyring.address(), {{"PARVEL_ANSWER_MS", "5000"}, {"PARVEL_PROMPT_MS", "5000"}});
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST(LockedKeyring, AnUnansweredPromptEndsAtItsLimitWithoutHoldingTheWorkers) {
    test::PrivateKeyring keyring(/*display=*/true);
    auto populate = run_child("Populate", keyring.address());
    ASSERT_EQ(populate.status, 0) << populate.output;
    keyring.lock();
    auto run = run_child("UnansweredPrompt", keyring.address(), {{"PARVEL_ANSWER_MS", "3000"}, {"PARVEL_PROMPT_MS", "2000"}});
    EXPECT_EQ(run.status, 0) << run.output;
}

// gnome-keyring restarted while the program runs (a crash, an update): the store reaches the new
// daemon instead of failing until the program restarts.
TEST(RestartedKeyring, TheStoreReachesTheNewDaemon) {
    test::PrivateKeyring keyring(/*display=*/false);
    auto populate = run_child("Populate", keyring.address());
    ASSERT_EQ(populate.status, 0) << populate.output;
    const auto dir = std::filesystem::path(keyring.bus_.dir());
    const auto ready = dir / "child-ready", restarted = dir / "daemon-restarted";
    auto child = std::async(std::launch::async, [&] {
        return run_child("ReadsAcrossARestart", keyring.address(),
                         {{"PARVEL_READY_FILE", ready.string()}, {"PARVEL_RESTARTED_FILE", restarted.string()}});
    });
    for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i) {
        if (child.wait_for(50ms) == std::future_status::ready) break;
    }
    if (std::filesystem::exists(ready)) {
        keyring.restart();
        std::ofstream(restarted).put('1');
    }
    const auto run = child.get();
    EXPECT_EQ(run.status, 0) << run.output;
}

// gnome-keyring stopped with SIGSTOP, at the real 10 s limit.
TEST(StoppedKeyring, FortySessionsEndAtTheRealLimitAndOtherCommandsAnswer) {
    test::PrivateKeyring keyring(/*display=*/false);
    auto populate = run_child("Populate", keyring.address());
    ASSERT_EQ(populate.status, 0) << populate.output;
    ASSERT_EQ(kill(keyring.pid(), SIGSTOP), 0);
    auto run = run_child("FortySessionsOnASilentDaemon", keyring.address());
    kill(keyring.pid(), SIGCONT);
    EXPECT_EQ(run.status, 0) << run.output;
}

// A stand-in Secret Service: the prompt's limit runs from the moment the daemon shows it, so a
// person who answers after the daemon limit still gets in; a prompt given up on is left up.
TEST(PromptingService, EachWayAPromptEnds) {
    using Prompt = test::FakeSecretService::Prompt;
    struct Case {
        const char* name;
        Prompt prompt;
        std::chrono::milliseconds delay;
        std::optional<std::string> failure;  // none: reads the entry
        long long min_ms, max_ms;
    };
    const Case cases[] = {
        // Success after 2 s is past the 1 s daemon limit already: no upper bound to add.
        {"answered after the daemon limit", Prompt::Answered, 2'000ms, std::nullopt, 1'900, 30'000},
        {"never answered", Prompt::Unanswered, 0ms, "키 모음에서 읽지 못했어요: no answer to the keyring's prompt within 3 s", 3'000, 6'000},
        {"never shown", Prompt::Silent, 0ms, "키 모음에서 읽지 못했어요: no answer from the secret service within 1 s", 1'000, 3'500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PrivateBus bus(/*display=*/false);
        test::FakeSecretService service(bus.address(), std::string(kServerKeyEntry), "비밀 🔑", c.prompt, c.delay);
        const std::map<std::string, std::string> limits{{"PARVEL_ANSWER_MS", "1000"}, {"PARVEL_PROMPT_MS", "3000"}};
        auto run = run_child(c.failure ? "ReadFails" : "ReadsTheEntry", bus.address(), limits);
        ASSERT_EQ(run.status, 0) << run.output;
        if (c.failure) EXPECT_EQ(run.line("MESSAGE"), *c.failure) << run.output;
        else EXPECT_EQ(run.line("VALUE"), "비밀 🔑") << run.output;
        const auto ms = std::stoll(run.line("ELAPSED"));
        EXPECT_GE(ms, c.min_ms);
        EXPECT_LT(ms, c.max_ms);
        // Left for the person: gnome-keyring 42 aborts when a client dismisses its prompt.
        EXPECT_FALSE(service.dismissed());
    }
}

}  // namespace
}  // namespace parvel
