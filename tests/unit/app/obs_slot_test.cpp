/*
 * Tests the OBS connection slot kept in `AppState`. `obs_connection` resolves the saved setup to
 * an endpoint, opens a connection to a `FakeObs` server or reuses the warm one, and returns a
 * `HeldObs` while holding `obs_lock`. Other tests cover how `CmdError::from_obs` maps OBS errors
 * and how `resolve_obs_endpoint` handles local and remote setups. Each test gets its own temporary
 * directory and `AppState`. A reused connection is first pinged with `GetVersion`; a failure or
 * timeout leaves `state_->obs` null and the lock free; a second caller waits until the first
 * `HeldObs` is dropped.
 */
#include "app/obs_slot.hpp"

#include "app/credentials.hpp"
#include "core/async/timeout.hpp"
#include "core/obs/scene_queries.hpp"
#include "core/texts.hpp"
#include "tests/fakes/fake_obs.hpp"
#include "tests/fakes/memory_secret_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace parvel {
namespace obs {
// For test output only.
std::ostream& operator<<(std::ostream& os, const ObsEndpoint& e) {
    // Shows only whether a password is set, never its text.
    return os << e.host << ":" << e.port << (e.password ? " with password" : "");
}
}  // namespace obs
// Lets `EXPECT_EQ` failures on `CmdError` and `CmdResult` print the code and the message.
std::ostream& operator<<(std::ostream& os, const CmdError& e) { return os << e.code_text() << ": " << e.message(); }

namespace {

using namespace std::chrono_literals;
using obs::ObsError;
using parvel::test::FakeObs;

TEST(CmdErrorFromObs, WrongPasswordAsksForSetupEverythingElseIsObs) {
    // Only a wrong password maps to the `ObsSetup` code, which sends the user back to setup. Every
    // other OBS error maps to `Obs`, and the message is always `ObsError::to_string`.
    const std::pair<ObsError, CmdError::Code> cases[] = {
        {ObsError::connect("x"), CmdError::Code::Obs},
        {ObsError::wrong_password(), CmdError::Code::ObsSetup},
        {ObsError::timeout(), CmdError::Code::Obs},
        {ObsError::request("ResourceNotFound"), CmdError::Code::Obs},
        {ObsError::too_many_same_name(), CmdError::Code::Obs},
    };
    for (const auto& [e, code] : cases) {
        const auto c = CmdError::from_obs(e);
        EXPECT_EQ(c.code(), code);
        EXPECT_EQ(c.message(), e.to_string());
    }
    EXPECT_EQ(CmdError::from_obs(ObsError::request("ResourceNotFound")).message(), "OBS 요청 실패: ResourceNotFound");
    // A connect error's detail is followed by a closing parenthesis after `kObsConnectPrefix`.
    EXPECT_EQ(CmdError::from_obs(ObsError::connect("failed to connect to the obs-websocket plugin")).message(),
              std::string(texts::kObsConnectPrefix) + "failed to connect to the obs-websocket plugin)");
}

// Short limits keep the timeout tests quick. `SilentHostTimesOutWhileOpening` lowers only the
// second one, to 300ms.
constexpr obs::ObsLimits kFast{500ms, 1000ms, 500ms};

class ObsSlot : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the directory unique per run and per test.
        // `remove_all` clears leftovers from an earlier run before the directory is created.
        dir_ = std::filesystem::temp_directory_path() /
               ("parvel-slot-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        state_ = std::make_unique<AppState>("https://parvel.example", dir_ / "settings.json");
    }
    void TearDown() override {
        // `AppState` is destroyed before its settings directory is removed.
        state_.reset();
        std::filesystem::remove_all(dir_);
    }

    void set_setup(std::optional<ObsSetup> setup) {
        // The change is made through the settings guard and is released when the guard leaves
        // scope at the end of the function.
        auto settings = async::block_on(state_->lock_settings());
        settings->obs = std::move(setup);
    }
    void remote(std::uint16_t port, std::string host = "127.0.0.1") {
        set_setup(ObsSetup{ObsSetup::Remote{std::move(host), port}});
    }
    CmdResult<HeldObs> connect(obs::ObsLimits limits = kFast) {
        return async::block_on(obs_connection(*state_, secrets_, limits));
    }
    // Succeeds only if `obs_lock` can be taken within 200ms. The guard is dropped on return, so
    // the check itself leaves the lock free.
    bool lock_is_free() {
        auto guard = async::block_on(async::with_timeout(state_->obs_lock.lock(), 200ms));
        return guard.has_value();
    }

    std::filesystem::path dir_;
    std::unique_ptr<AppState> state_;
    test::MemorySecretStore secrets_;
};

TEST_F(ObsSlot, NoSetupSaved) {
    auto r = connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CmdError(CmdError::Code::ObsSetup, texts::kObsNoSetup));
    EXPECT_EQ(state_->obs, nullptr);
    EXPECT_TRUE(lock_is_free());
}

TEST_F(ObsSlot, LocalSetupFromObsFiles) {
    const auto xdg = dir_ / "config";
    // The old value is saved so it can be restored at the end, since `resolve_obs_endpoint` finds
    // OBS's `global.ini` under `XDG_CONFIG_HOME`.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    const ObsSetup local{ObsSetup::Dodid{}};
    auto write_ini = [&](const std::string& body) {
        std::filesystem::create_directories(xdg / "obs-studio");
        std::ofstream(xdg / "obs-studio" / "global.ini") << "[OBSWebSocket]\n" << body;
    };

    struct Case {
        const char* name;
        std::optional<std::string> ini;
        CmdResult<obs::ObsEndpoint> want;
    };
    const Case cases[] = {
        {"no files", std::nullopt, CmdError(CmdError::Code::ObsSetup, texts::kObsLocalNotFound)},
        {"server off", "ServerEnabled=false\nServerPassword=pw\n", CmdError(CmdError::Code::ObsSetup, texts::kObsServerOff)},
        {"auth off ignores the password", "ServerEnabled=true\nAuthRequired=false\nServerPassword=pw\nServerPort=4460\n",
         obs::ObsEndpoint{"127.0.0.1", 4460, std::nullopt}},
        {"auth on with password", "ServerEnabled=true\nServerPassword=pw\n", obs::ObsEndpoint{"127.0.0.1", 4455, "pw"}},
        {"auth on without password", "ServerEnabled=true\nServerPort=0\n", obs::ObsEndpoint{"127.0.0.1", 0, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no OBS config files.
        std::filesystem::remove_all(xdg);
        if (c.ini) write_ini(*c.ini);
        EXPECT_EQ(async::block_on(resolve_obs_endpoint(local, secrets_)), c.want);
    }

    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

// With no stored password the endpoint has none. Once `obs-password` is stored, it is used. If
// reading the store fails, `read_secret`'s error is returned unchanged.
TEST_F(ObsSlot, RemoteSetupTakesTheStoredPassword) {
    const ObsSetup setup{ObsSetup::Remote{"studio-pc", 4460}};
    EXPECT_EQ(async::block_on(resolve_obs_endpoint(setup, secrets_)), (obs::ObsEndpoint{"studio-pc", 4460, std::nullopt}));
    secrets_.put("obs-password", "pw");
    EXPECT_EQ(async::block_on(resolve_obs_endpoint(setup, secrets_)), (obs::ObsEndpoint{"studio-pc", 4460, "pw"}));
    secrets_.fail_read("locked");
    auto r = async::block_on(resolve_obs_endpoint(setup, secrets_));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), async::block_on(read_secret(secrets_, "obs-password")).error());
}

// `clear_log` drops the first opening's traffic, so only the reuse is counted: one `GetVersion`
// ping, then the request, on the single accepted connection.
TEST_F(ObsSlot, WarmConnectionIsReusedAfterOneGetVersion) {
    FakeObs fake;
    remote(fake.port());
    ASSERT_TRUE(connect());
    fake.clear_log();
    {
        auto held = connect();
        ASSERT_TRUE(held);
        EXPECT_TRUE(async::block_on(held->client().request("GetStudioModeEnabled")));
    }
    EXPECT_EQ(fake.connections_accepted(), 1);
    EXPECT_EQ(fake.request_types(), (std::vector<std::string>{"GetVersion", "GetStudioModeEnabled"}));
}

// The first fake is destroyed and a new one listens on the same port. The warm connection is dead,
// so `connect` must open a new one there, and that connection answers a ping.
TEST_F(ObsSlot, RestartedObsGetsANewConnection) {
    auto fake = std::make_unique<FakeObs>();
    const auto port = fake->port();
    remote(port);
    ASSERT_TRUE(connect());
    fake.reset();
    fake = std::make_unique<FakeObs>(port);
    auto held = connect();
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(fake->connections_accepted(), 1);
    EXPECT_TRUE(async::block_on(obs::ping_obs(held->client())));
}

TEST_F(ObsSlot, SilentPingOpensAgain) {
    FakeObs fake;
    remote(fake.port());
    ASSERT_TRUE(connect());
    // The reuse ping gets no reply. `connect` gives up on it within `kFast`'s limits and opens a
    // second connection in under 3s.
    fake.add_fault("GetVersion", {FakeObs::Fault::Kind::Silence, {}, 0, std::nullopt, {}, 1});
    const auto start = std::chrono::steady_clock::now();
    auto held = connect();
    ASSERT_TRUE(held);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(fake.connections_accepted(), 2);
}

// A new endpoint replaces the slot's connection, and the first fake never sees the reuse ping.
TEST_F(ObsSlot, AnotherEndpointDiscardsTheOldConnectionFirst) {
    FakeObs first, second;
    remote(first.port());
    ASSERT_TRUE(connect());
    remote(second.port());
    ASSERT_TRUE(connect());
    EXPECT_EQ(second.connections_accepted(), 1);
    // The old connection is gone: the first fake sees no ping on it.
    for (const auto& type : first.request_types()) EXPECT_NE(type, "GetVersion");
    ASSERT_TRUE(state_->obs);
    EXPECT_EQ(state_->obs->endpoint.port, second.port());
    // The same host under another spelling is another endpoint.
    remote(second.port(), "localhost");
    ASSERT_TRUE(connect());
    EXPECT_EQ(second.connections_accepted(), 2);
}

// The fake wants the password "right". Having no password fails, and so does "wrong", with the
// `obs-setup` code. Neither failure fills the slot or keeps the lock, and the right password then
// connects.
TEST_F(ObsSlot, FailedOpeningLeavesTheSlotEmpty) {
    FakeObs fake;
    fake.set_password("right");
    remote(fake.port());
    ASSERT_TRUE(connect().has_error());

    secrets_.put("obs-password", "wrong");
    auto r = connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CmdError::from_obs(ObsError::wrong_password()));
    EXPECT_EQ(r.error().code_text(), "obs-setup");
    EXPECT_EQ(state_->obs, nullptr);
    EXPECT_TRUE(lock_is_free());

    secrets_.put("obs-password", "right");
    EXPECT_TRUE(connect());
}

TEST_F(ObsSlot, SilentHostTimesOutWhileOpening) {
    FakeObs fake;
    // The fake never sends its hello, so the opening runs into the 300ms limit.
    fake.set_handshake(FakeObs::Handshake::NoHello);
    remote(fake.port());
    auto r = connect({500ms, 300ms, 500ms});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CmdError::from_obs(ObsError::timeout()));
    EXPECT_EQ(state_->obs, nullptr);
    EXPECT_TRUE(lock_is_free());
}

TEST_F(ObsSlot, SilentRequestTimesOutAndFreesTheLock) {
    FakeObs fake;
    remote(fake.port());
    // The fault is given without its other fields, so the fake stays silent on that request type.
    fake.add_fault("GetSceneItemList", {FakeObs::Fault::Kind::Silence});
    {
        auto held = connect();
        ASSERT_TRUE(held);
        const auto start = std::chrono::steady_clock::now();
        auto r = async::block_on(held->client().request("GetSceneItemList", {{"sceneName", "장면"}}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        ASSERT_FALSE(r);
        EXPECT_EQ(obs::map_obs_error(r.error()), ObsError::timeout());
    }
    // The command ended: the lock is free and the dead connection left the slot.
    EXPECT_EQ(state_->obs, nullptr);
    EXPECT_TRUE(lock_is_free());
    EXPECT_TRUE(connect());
    EXPECT_EQ(fake.connections_accepted(), 2);
}

TEST_F(ObsSlot, CommandsTakeTurns) {
    FakeObs fake;
    remote(fake.port());
    // The optional lets `reset()` drop the first `HeldObs`, and with it the lock, at a chosen
    // point.
    auto first = std::make_optional(connect());
    ASSERT_TRUE(*first);
    // A second OBS command waits for the first one's end.
    auto waited = async::block_on(async::with_timeout(obs_connection(*state_, secrets_, kFast), 200ms));
    // The second `obs_connection` is still waiting on `obs_lock` when the 200ms timeout ends it.
    EXPECT_FALSE(waited.has_value());
    first.reset();
    EXPECT_TRUE(connect());
}

TEST_F(ObsSlot, ResetEmptiesTheSlot) {
    FakeObs fake;
    remote(fake.port());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(state_->obs);
    // After the reset the slot is empty, so the next `connect` opens a second connection instead
    // of reusing the first.
    async::block_on(reset_obs_connection(*state_));
    EXPECT_EQ(state_->obs, nullptr);
    ASSERT_TRUE(connect());
    EXPECT_EQ(fake.connections_accepted(), 2);
}

}  // namespace
}  // namespace parvel
