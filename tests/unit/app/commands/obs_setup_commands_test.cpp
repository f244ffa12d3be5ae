// obs_setup_get, obs_setup_save, obs_setup_clear and obs_status through the command table, against
// the fake OBS and an in-memory credential store.
#include "tests/unit/app/commands/obs_fixture.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace parvel {
namespace {

using test::Answer;
using test::FakeObs;
namespace bj = boost::json;

// Message expected when the host is missing or cannot be used.
const char* kE1 = "OBS가 켜진 PC의 주소를 확인해 주세요. 예: 192.168.0.10";
// Message expected when the port is 0, given as a field or inside the host.
const char* kE2 = "포트 번호를 확인해 주세요. 보통 4455예요.";
// The status answer built from the fake's defaults.
const char* kStatus =
    R"({"obsVersion":"29.0.2","websocketVersion":"5.1.0","scene":"장면","studioMode":false,"canvasWidth":1920,"canvasHeight":1080})";

class ObsSetupCommands : public test::ObsCommandTest {
protected:
    // Starts with no OBS setup, unlike the base fixture, so each test saves its own.
    void SetUp() override {
        h.sign_in("key-1");
        h.write_settings_file(R"({"obs":null,"quality":"720","sound":true})");
        h.reset_state();
    }
    std::string port() const { return std::to_string(obs.port()); }
    Answer save(const std::string& setup_json) { return h.call("obs_setup_save", R"({"setup":)" + setup_json + "}"); }
    // extra is pasted inside the setup object, so it must begin with a comma.
    Answer save_remote(const std::string& extra = "") {
        return save(R"({"mode":"remote","host":"127.0.0.1","port":)" + port() + extra + "}");
    }
    // The exact file expected after a remote save: two-space indent, the host and port, and no
    // password.
    std::string remote_file() const {
        return "{\n  \"obs\": {\n    \"mode\": \"remote\",\n    \"host\": \"127.0.0.1\",\n    \"port\": " + port() +
               "\n  },\n  \"quality\": \"720\",\n  \"sound\": true\n}";
    }
    std::optional<std::string> password() { return h.secrets.get("obs-password"); }
    // The cached connection's address, compared across calls to tell a kept connection from a
    // replaced or dropped one.
    obs::ObsConnection* cached() { return h.state().obs.get(); }
};

TEST_F(ObsSetupCommands, SaveRemoteStoresEverythingThenConnectsAndAnswersTheStatus) {
    obs.set_password("pw");
    const Answer a = save(R"({"mode":"remote","host":" 127.0.0.1:)" + port() + R"( ","port":1,"password":"pw"})");
    EXPECT_EQ(a.text(), kStatus);
    EXPECT_EQ(h.settings_file(), remote_file());  // the password never goes into the file
    EXPECT_EQ(password(), "pw");
    EXPECT_NE(cached(), nullptr);
    EXPECT_EQ(h.call("obs_setup_get").text(),
              R"({"mode":"remote","host":"127.0.0.1","port":)" + port() + R"(,"hasPassword":true})");
    // obs_status reuses the connection after one GetVersion.
    obs.clear_log();
    EXPECT_EQ(h.call("obs_status").text(), kStatus);
    // The save's connection is reused: one connection accepted in all, and the status starts with
    // GetVersion.
    EXPECT_EQ(obs.connections_accepted(), 1);
    EXPECT_EQ(obs.request_types().front(), "GetVersion");
}

TEST_F(ObsSetupCommands, ThePasswordIsKeptDeletedOrReplaced) {
    struct Case {
        const char* extra;
        std::optional<std::string> stored;
        const char* has_password;
    };
    // An absent or null password keeps "old", an empty one deletes it, and any other text replaces
    // it.
    const Case cases[] = {
        {"", "old", "true"},
        {R"(,"password":null)", "old", "true"},
        {R"(,"password":"")", std::nullopt, "false"},
        {R"(,"password":"new 비밀")", "new 비밀", "true"},
    };
    for (const auto& c : cases) {
        // Each case starts from "old" again so no case depends on the one before.
        h.secrets.put("obs-password", "old");
        EXPECT_EQ(save_remote(c.extra).text(), kStatus) << c.extra;
        EXPECT_EQ(password(), c.stored) << c.extra;
        EXPECT_EQ(h.call("obs_setup_get").text(),
                  R"({"mode":"remote","host":"127.0.0.1","port":)" + port() + R"(,"hasPassword":)" + c.has_password + "}")
            << c.extra;
    }
}

// Mode dodid ignores the host, port and password sent: the file keeps only the mode, the stored
// password stays, and the port comes from the config.json written under XDG_CONFIG_HOME.
TEST_F(ObsSetupCommands, SaveLocalIgnoresTheRemoteFieldsAndFindsOBSInItsFiles) {
    const auto home = std::filesystem::path(h.settings_path()).parent_path() / "xdg";
    const auto cfg = home / "obs-studio" / "plugin_config" / "obs-websocket";
    std::filesystem::create_directories(cfg);
    std::ofstream(cfg / "config.json") << R"({"server_enabled":true,"server_port":)" << obs.port()
                                       << R"(,"auth_required":false,"server_password":"unused"})";
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", home.c_str(), 1), 0);

    h.secrets.put("obs-password", "old");
    // A password read would fail with this text; the save still succeeds, so none is made.
    h.secrets.fail_read("no reading for a local setup");
    EXPECT_EQ(save(R"({"mode":"dodid","host":"x y","port":0,"password":"p"})").text(), kStatus);
    EXPECT_EQ(password(), "old");
    EXPECT_EQ(h.settings_file(), "{\n  \"obs\": {\n    \"mode\": \"dodid\"\n  },\n  \"quality\": \"720\",\n  \"sound\": true\n}");
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"dodid","host":null,"port":null,"hasPassword":false})");

    // Switched off in OBS: saved all the same, then the server-off text.
    std::ofstream(cfg / "config.json") << R"({"server_enabled":false,"server_port":)" << obs.port() << "}";
    const Answer off = save(R"({"mode":"dodid"})");
    EXPECT_EQ(off.code(), "obs-setup");
    EXPECT_EQ(off.message(), "OBS의 WebSocket 서버가 꺼져 있어요. OBS → 도구 → WebSocket 서버 설정에서 'WebSocket 서버 활성화'를 켜 주세요.");
    EXPECT_EQ(cached(), nullptr);
    ::unsetenv("XDG_CONFIG_HOME");
}

// Each refused setup, credential store failures included, leaves the file, the stored password and
// the cached connection as they were.
TEST_F(ObsSetupCommands, RefusalsBeforeTheSettingsChangeNothing) {
    ASSERT_EQ(save_remote(R"(,"password":"old")").text(), kStatus);
    const std::string file = *h.settings_file();
    auto* connection = cached();
    ASSERT_NE(connection, nullptr);

    struct Case {
        const char* setup;
        const char* code;
        std::string message;
    };
    const Case cases[] = {
        {R"({"mode":"Dodid"})", "error", "알 수 없는 연결 방식이에요."},
        {R"({"mode":" dodid"})", "error", "알 수 없는 연결 방식이에요."},
        {R"({"mode":"local","host":"h","password":""})", "error", "알 수 없는 연결 방식이에요."},
        {R"({"mode":"remote","password":""})", "obs-setup", kE1},
        {R"({"mode":"remote","host":"fe80::1","password":""})", "obs-setup", kE1},
        {R"({"mode":"remote","host":"h:70000","port":0,"password":""})", "obs-setup", kE1},
        {R"({"mode":"remote","host":"h","port":0,"password":""})", "obs-setup", kE2},
        {R"({"mode":"remote","host":"ws://h:0","password":""})", "obs-setup", kE2},
    };
    for (const auto& c : cases) {
        const Answer a = save(c.setup);
        EXPECT_EQ(a.code(), c.code) << c.setup;
        EXPECT_EQ(a.message(), c.message) << c.setup;
    }
    // The credential store refuses: nothing else happens either.
    h.secrets.fail_save("locked");
    // Storing a new password fails with the store's own text appended.
    Answer a = save_remote(R"(,"password":"new")");
    EXPECT_EQ(a.code(), "error");
    EXPECT_EQ(a.message(), "키 모음에 저장하지 못했어요: locked");
    h.secrets.fail_remove("locked");
    // An empty password asks for a delete, which fails the same way; the file still holds the old
    // host afterwards, so the store is touched before the file.
    a = save(R"({"mode":"remote","host":"other","port":1,"password":""})");
    EXPECT_EQ(a.message(), "키 모음에서 지우지 못했어요: locked");

    EXPECT_EQ(h.settings_file(), file);
    EXPECT_EQ(password(), "old");
    EXPECT_EQ(cached(), connection);
    EXPECT_EQ(h.call("obs_setup_get").text(),
              R"({"mode":"remote","host":"127.0.0.1","port":)" + port() + R"(,"hasPassword":true})");
}

// The settings path is made a folder so the file write fails; the new password is already stored
// and the new setup is live in memory, while the old connection stays cached.
TEST_F(ObsSetupCommands, AFailedFileWriteKeepsTheNewSetupInMemoryOnly) {
    ASSERT_EQ(save_remote().text(), kStatus);
    auto* connection = cached();
    std::filesystem::remove(h.settings_path());
    std::filesystem::create_directories(h.settings_path() / "x");

    const Answer a = save(R"({"mode":"remote","host":"elsewhere","port":4460,"password":"pw"})");
    EXPECT_EQ(a.code(), "error");
    // rfind at position 0 checks only that the message starts with this prefix.
    EXPECT_EQ(a.message().rfind("설정을 저장하지 못했어요: ", 0), 0u) << a.message();
    EXPECT_EQ(password(), "pw");
    EXPECT_EQ(cached(), connection);
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"remote","host":"elsewhere","port":4460,"hasPassword":true})");
}

// A failed connect still keeps the saved file and password; a status failure after connecting
// keeps the new connection; no listener leaves none cached.
TEST_F(ObsSetupCommands, AFailedConnectionLeavesTheNewSetupSaved) {
    obs.set_password("right");
    Answer a = save_remote(R"(,"password":"wrong")");
    EXPECT_EQ(a.code(), "obs-setup");
    EXPECT_EQ(a.message(), "OBS WebSocket 비밀번호가 틀렸어요. OBS → 도구 → WebSocket 서버 설정 → 연결 정보 표시에서 확인해 주세요.");
    EXPECT_EQ(h.settings_file(), remote_file());
    EXPECT_EQ(password(), "wrong");
    EXPECT_EQ(cached(), nullptr);
    EXPECT_EQ(h.call("obs_setup_get").text(),
              R"({"mode":"remote","host":"127.0.0.1","port":)" + port() + R"(,"hasPassword":true})");

    // The status request fails after connecting: the new connection stays cached.
    obs.add_fault("GetVideoSettings", {.kind = FakeObs::Fault::Kind::Refuse, .code = 500, .comment = "busy"});
    a = save_remote(R"(,"password":"right")");
    EXPECT_EQ(a.code(), "obs");
    EXPECT_EQ(a.message(), "OBS 요청 실패: busy");
    EXPECT_NE(cached(), nullptr);

    // Nothing listening.
    obs.stop();
    a = save_remote();
    EXPECT_EQ(a.code(), "obs");
    EXPECT_NE(a.message().find("(failed to connect to the obs-websocket plugin)"), std::string::npos) << a.message();
    EXPECT_EQ(cached(), nullptr);
}

// Clearing writes the null setup first, then deletes the password, then drops the connection; a
// failed delete stops there, and a repeated clear answers null again.
TEST_F(ObsSetupCommands, ClearForgetsSetupThenPasswordThenConnectionStoppingAtAFailure) {
    ASSERT_EQ(save_remote(R"(,"password":"pw")").text(), kStatus);
    const std::string remote = *h.settings_file();
    const std::string cleared = "{\n  \"obs\": null,\n  \"quality\": \"720\",\n  \"sound\": true\n}";
    auto* connection = cached();

    // The password cannot be deleted: the setup is gone, password and connection stay.
    h.secrets.fail_remove("locked");
    Answer a = h.call("obs_setup_clear");
    EXPECT_EQ(a.code(), "error");
    EXPECT_EQ(a.message(), "키 모음에서 지우지 못했어요: locked");
    EXPECT_EQ(h.settings_file(), cleared);
    EXPECT_EQ(password(), "pw");
    EXPECT_EQ(cached(), connection);
    // With no setup the answer falls back to mode dodid with null host and port.
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"dodid","host":null,"port":null,"hasPassword":false})");
    // nullopt turns the remove failure off again.
    h.secrets.fail_remove(std::nullopt);

    // Twice in a row: null both times, and everything is gone.
    EXPECT_EQ(h.call("obs_setup_clear").text(), "null");
    EXPECT_EQ(h.call("obs_setup_clear").text(), "null");
    EXPECT_EQ(h.settings_file(), cleared);
    EXPECT_EQ(password(), std::nullopt);
    EXPECT_EQ(cached(), nullptr);
    const Answer status = h.call("obs_status");
    EXPECT_EQ(status.code(), "obs-setup");
    EXPECT_EQ(status.message(), "먼저 설정에서 OBS를 연결해 주세요.");
}

// When the file cannot be written the clear stops before the password and connection, though the
// in-memory setup already reads as dodid.
TEST_F(ObsSetupCommands, ClearWithAnUnwritableFileStopsFirst) {
    ASSERT_EQ(save_remote(R"(,"password":"pw")").text(), kStatus);
    auto* connection = cached();
    std::filesystem::remove(h.settings_path());
    std::filesystem::create_directories(h.settings_path() / "x");

    const Answer a = h.call("obs_setup_clear");
    EXPECT_EQ(a.code(), "error");
    EXPECT_EQ(a.message().rfind("설정을 저장하지 못했어요: ", 0), 0u) << a.message();
    EXPECT_EQ(password(), "pw");
    EXPECT_EQ(cached(), connection);
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"dodid","host":null,"port":null,"hasPassword":false})");
}

// hasPassword is false with no setup; a remote setup with nothing stored also says false, and a
// failing store read then fails the remote get.
TEST_F(ObsSetupCommands, GetReadsThePasswordOnlyForARemoteSetup) {
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"dodid","host":null,"port":null,"hasPassword":false})");
    h.write_settings_file(R"({"obs":{"mode":"remote","host":"pc","port":4460}})");
    h.reset_state();
    EXPECT_EQ(h.call("obs_setup_get").text(), R"({"mode":"remote","host":"pc","port":4460,"hasPassword":false})");
    h.secrets.fail_read("locked");
    const Answer a = h.call("obs_setup_get");
    EXPECT_EQ(a.code(), "error");
    EXPECT_EQ(a.message(), "키 모음에서 읽지 못했어요: locked");
}

// In studio mode the reported scene is the preview scene, and a 0 x 0 canvas is passed through as
// is.
TEST_F(ObsSetupCommands, StatusReportsWhatOBSSays) {
    save_remote_setup();
    obs.add_scene("미리보기");
    obs.set_studio_mode(true);
    obs.set_preview_scene("미리보기");
    obs.set_canvas(0, 0);
    obs.set_versions("30.2.3", "5.5.2");
    EXPECT_EQ(h.call("obs_status").text(),
              R"({"obsVersion":"30.2.3","websocketVersion":"5.5.2","scene":"미리보기","studioMode":true,"canvasWidth":0,"canvasHeight":0})");
}

// The setup argument has its own decoder: each row pins the exact error text for a missing key, a
// port above 16 bits, a short array and a missing mode; the array form lists mode, host, port and
// password in that order.
TEST_F(ObsSetupCommands, TheSetupArgumentIsReadByItsOwnRules) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "invalid args `setup` for command `obs_setup_save`: command obs_setup_save missing required key setup"},
        {R"({"setup":{"mode":"remote","port":70000}})",
         "invalid args `setup` for command `obs_setup_save`: invalid value: integer `70000`, expected an unsigned 16-bit integer"},
        {R"({"setup":["remote","h"]})",
         "invalid args `setup` for command `obs_setup_save`: invalid length 2, expected struct ObsSetupInput with 4 elements"},
        {R"({"setup":{"host":"h"}})", "invalid args `setup` for command `obs_setup_save`: missing field `mode`"},
    };
    for (const auto& [args, text] : cases) EXPECT_EQ(h.call("obs_setup_save", args).value, bj::value(text)) << args;
    // The array form works like the object.
    EXPECT_EQ(h.call("obs_setup_save", R"({"setup":["remote","127.0.0.1",)" + port() + R"(,null]})").text(), kStatus);
}

}  // namespace
}  // namespace parvel
