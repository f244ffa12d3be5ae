/*
 * Tests discovery of OBS's WebSocket settings. It covers parsing obs-websocket's config.json and
 * OBS's global.ini from text, listing candidate folders from XDG_CONFIG_HOME and HOME, and reading
 * one folder or the whole environment. Within a folder config.json is tried first, and an unusable
 * one falls back to global.ini. Across folders the first that yields settings wins. The fixtures
 * work in temporary folders named by process id and test name, and the environment tests set HOME
 * and XDG_CONFIG_HOME, restoring them afterwards.
 */
#include "core/obs/discovery.hpp"
#include "tests/support/hostile_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace parvel::obs {
namespace {

// The defaults (disabled, auth required, no password) are what a file that leaves these keys out
// should produce, so a case lists only the fields that differ; a port of nullopt means no result.
struct ConfigCase {
    const char* name;
    const char* text;
    std::optional<std::uint16_t> port;  // none: no result at all
    bool enabled = false;
    bool auth = true;
    std::optional<std::string> password;
};

// Checks every field, including source, which must be the path handed to the reader; when no
// result is expected the rest is skipped.
void expect_config(const std::optional<ObsDodidConfig>& r, const ConfigCase& c, const char* source) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(r.has_value(), c.port.has_value());
    if (!r) return;
    EXPECT_EQ(r->port, *c.port);
    EXPECT_EQ(r->enabled, c.enabled);
    EXPECT_EQ(r->auth_required, c.auth);
    EXPECT_EQ(r->password, c.password);
    EXPECT_EQ(r->source, source);
}

// Each key counts only under its exact name and JSON type. The port must be a plain integer from 0
// to 65535, so -0, 4456.0 and 1e3 all fall back to 4455. A wrongly typed or out-of-range value
// keeps the default rather than failing, an empty password counts as none, and a repeated key
// keeps its last value. The text must be one object followed only by white space; an array,
// trailing text, a byte-order mark or empty input give no result.
TEST(ObsWebsocketJson, ReadsEachKeyByItsOwnRule) {
    const ConfigCase cases[] = {
        {"empty object gives the defaults", "{}", 4455},
        {"port", R"({"server_port": 4456})", 4456},
        {"port 0 is taken", R"({"server_port": 0})", 0},
        {"port above 65535", R"({"server_port": 70000})", 4455},
        {"port 65536", R"({"server_port": 65536})", 4455},
        {"port 65535", R"({"server_port": 65535})", 65535},
        {"negative port", R"({"server_port": -1})", 4455},
        {"minus zero", R"({"server_port": -0})", 4455},
        {"fraction", R"({"server_port": 4456.0})", 4455},
        {"exponent", R"({"server_port": 1e3})", 4455},
        {"port as a string", R"({"server_port": "4456"})", 4455},
        {"port as a boolean", R"({"server_port": true})", 4455},
        {"nested minus does not leak", R"({"x": {"server_port": -0}, "server_port": 0})", 0},
        {"repeated key: last wins", R"({"server_port": 4460, "server_port": 4461})", 4461},
        {"enabled", R"({"server_enabled": true})", 4455, true},
        {"enabled as a string", R"({"server_enabled": "true"})", 4455, false},
        {"auth off", R"({"auth_required": false})", 4455, false, false},
        {"auth not a boolean", R"({"auth_required": 0})", 4455, false, true},
        {"password", R"({"server_password": "pw"})", 4455, false, true, "pw"},
        {"empty password", R"({"server_password": ""})", 4455},
        {"password not a string", R"({"server_password": 5})", 4455},
        {"keys are case-sensitive", R"({"Server_Port": 4456, "SERVER_ENABLED": true})", 4455},
        {"white space after the object", "{\"server_port\": 1}\r\n\t ", 1},
        {"an array", "[1]", std::nullopt},
        {"text after the object", "{} x", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"not JSON", "server_port=1", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) expect_config(read_obs_websocket_json(c.text, "/x/config.json"), c, "/x/config.json");
}

// Only lines inside a section headed exactly [OBSWebSocket] count, also in lower case, and without
// that header there is no result. Keys are case-sensitive, and keys and values are trimmed of
// blanks, Unicode ones included. Booleans take true or 1 in any case and false or 0. Ports take a
// leading plus and leading zeros. A later invalid port resets to 4455, while a later empty
// password keeps the earlier one. Byte-order marks are skipped only at the very start, so a blank
// before one hides the header.
TEST(ObsGlobalIni, ReadsTheSectionLineByLine) {
    const ConfigCase cases[] = {
        {"header without keys gives the defaults", "[OBSWebSocket]\n", 4455},
        {"keys without the header", "ServerPort=4460\nServerEnabled=true\n", std::nullopt},
        {"keys before the header are ignored", "ServerPort=4460\n[OBSWebSocket]\n", 4455},
        {"lower-case header, TRUE", "[obswebsocket]\nServerEnabled=TRUE\n", 4455, true},
        {"enabled 1", "[OBSWebSocket]\nServerEnabled=1\n", 4455, true},
        {"enabled yes", "[OBSWebSocket]\nServerEnabled=yes\n", 4455, false},
        {"auth false", "[OBSWebSocket]\nAuthRequired=false\n", 4455, false, false},
        {"auth 0", "[OBSWebSocket]\nAuthRequired=0\n", 4455, false, false},
        {"port with plus", "[OBSWebSocket]\nServerPort=+4460\n", 4460},
        {"leading zeros", "[OBSWebSocket]\nServerPort=004460\n", 4460},
        {"port -1", "[OBSWebSocket]\nServerPort=-1\n", 4455},
        {"empty port", "[OBSWebSocket]\nServerPort=\n", 4455},
        {"lone plus", "[OBSWebSocket]\nServerPort=+\n", 4455},
        {"port 65536", "[OBSWebSocket]\nServerPort=65536\n", 4455},
        {"port 65535", "[OBSWebSocket]\nServerPort=65535\n", 65535},
        {"later bad port wins", "[OBSWebSocket]\nServerPort=4460\nServerPort=abc\n", 4455},
        {"empty password keeps the earlier one", "[OBSWebSocket]\nServerPassword=pw\nServerPassword=\n", 4455,
         false, true, "pw"},
        {"password is trimmed, inner '=' kept", "[OBSWebSocket]\nServerPassword = a=b \n", 4455, false, true, "a=b"},
        {"lower-case key is ignored", "[OBSWebSocket]\nserverport=4460\n", 4455},
        {"blanks around key and value", "[OBSWebSocket]\n  ServerPort  =  4460  \n", 4460},
        {"unicode blanks around the line", "[OBSWebSocket]\n\xE3\x80\x80ServerPort=4460\xC2\xA0\n", 4460},
        {"CRLF line ends", "[OBSWebSocket]\r\nServerEnabled=true\r\nServerPort=4461\r\n", 4461, true},
        {"last line without line feed", "[OBSWebSocket]\nServerPort=4462", 4462},
        {"BOMs before the header", "\xEF\xBB\xBF\xEF\xBB\xBF[OBSWebSocket]\nServerPort=4463\n", 4463},
        {"blank then BOM then header is not trimmed again", " \xEF\xBB\xBF [OBSWebSocket]\nServerPort=1\n",
         std::nullopt},
        {"header with more text", "[OBSWebSocket] x\nServerPort=4460\n", std::nullopt},
        {"header with blanks inside", "[ OBSWebSocket ]\nServerPort=4460\n", std::nullopt},
        {"another section ends it", "[OBSWebSocket]\nServerPort=4460\n[General]\nServerPort=1\n", 4460},
        {"re-entering the section", "[OBSWebSocket]\nServerPort=4460\n[General]\n[OBSWebSocket]\nServerPort=4470\n",
         4470},
        {"line without '=' is ignored", "[OBSWebSocket]\nServerPort\nServerEnabled=true\n", 4455, true},
    };
    for (const auto& c : cases) expect_config(read_obs_global_ini(c.text, "/x/global.ini"), c, "/x/global.ini");
}

// The XDG folder comes first, falling back to HOME/.config when the variable is null or empty,
// then the Flatpak and Snap folders under HOME; a trailing slash makes no difference. Without HOME
// only the XDG folder is listed, and without both the list is empty. An XDG_CONFIG_HOME that is
// the Flatpak's config folder is listed only once.
TEST(ObsConfigFolders, XdgRuleThenFlatpakThenSnap) {
    using Folders = std::vector<std::filesystem::path>;
    const std::filesystem::path flatpak = "/home/u/.var/app/com.obsproject.Studio/config/obs-studio";
    const std::filesystem::path snap = "/home/u/snap/obs-studio/current/.config/obs-studio";
    EXPECT_EQ(obs_config_folders("/cfg", "/home/u"), (Folders{"/cfg/obs-studio", flatpak, snap}));
    EXPECT_EQ(obs_config_folders("/cfg/", "/home/u"), (Folders{"/cfg/obs-studio", flatpak, snap}));
    EXPECT_EQ(obs_config_folders(nullptr, "/home/u"), (Folders{"/home/u/.config/obs-studio", flatpak, snap}));
    EXPECT_EQ(obs_config_folders("", "/home/u"), (Folders{"/home/u/.config/obs-studio", flatpak, snap}));
    EXPECT_EQ(obs_config_folders("/cfg", nullptr), (Folders{"/cfg/obs-studio"}));
    EXPECT_EQ(obs_config_folders("/cfg", ""), (Folders{"/cfg/obs-studio"}));
    EXPECT_EQ(obs_config_folders(nullptr, nullptr), Folders{});
    EXPECT_EQ(obs_config_folders("", ""), Folders{});
    // Run inside the Flatpak, XDG_CONFIG_HOME is the Flatpak's own folder: searched once.
    EXPECT_EQ(obs_config_folders("/home/u/.var/app/com.obsproject.Studio/config", "/home/u"), (Folders{flatpak, snap}));
}

class ObsConfigDir : public ::testing::Test {
protected:
    // Names from process id and test name keep parallel processes and separate tests apart, and
    // remove_all clears anything left from an earlier run.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("parvel-obs-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "obs-studio" / "plugin_config" / "obs-websocket");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode writes the text as given, without line-ending translation, so CRLF and invalid
    // bytes reach the reader unchanged.
    void write(const std::string& relative, const std::string& text) {
        std::ofstream(dir_ / "obs-studio" / relative, std::ios::binary) << text;
    }
    std::filesystem::path obs() const { return dir_ / "obs-studio"; }
    std::string json_path() const { return (obs() / "plugin_config" / "obs-websocket" / "config.json").string(); }
    std::string ini_path() const { return (obs() / "global.ini").string(); }

    std::filesystem::path dir_;
};

// A readable config.json decides alone: its defaults of port 4455 and disabled win over a
// global.ini that sets both.
TEST_F(ObsConfigDir, ConfigJsonWinsAndGlobalIniIsNotRead) {
    write("plugin_config/obs-websocket/config.json", "{}");
    write("global.ini", "[OBSWebSocket]\nServerPort=4470\nServerEnabled=true\n");
    const auto r = read_obs_config_dir(obs());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, json_path());
    EXPECT_EQ(r->port, 4455);
    EXPECT_FALSE(r->enabled);
}

// Each unusable text sends the reader on to global.ini: an array, trailing data, a byte-order
// mark, invalid UTF-8 inside a string, or text that is not JSON. config.json is overwritten in
// place for each one.
TEST_F(ObsConfigDir, UnusableConfigJsonFallsBackToGlobalIni) {
    const char* unusable[] = {"[]", "{} {}", "\xEF\xBB\xBF{}", "{\"server_port\": \"\xFF\"}", "not json"};
    write("global.ini", "[OBSWebSocket]\nServerPort=4470\n");
    for (const char* text : unusable) {
        SCOPED_TRACE(text);
        write("plugin_config/obs-websocket/config.json", text);
        const auto r = read_obs_config_dir(obs());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->source, ini_path());
        EXPECT_EQ(r->port, 4470);
    }
}

// Runs every kind in test::kHostileFiles against both setting files.
class HostileObsFile : public ObsConfigDir, public ::testing::WithParamInterface<test::HostileFileCase> {};

// The hostile config.json must be given up on within a second, with global.ini answering instead;
// test::within is given a 3 s bound. Replacing it with a valid file then shows the next read uses
// config.json again.
TEST_P(HostileObsFile, ConfigJsonFallsBackToGlobalIniAtOnce) {
    using namespace std::chrono_literals;
    write("global.ini", "[OBSWebSocket]\nServerPort=4470\n");
    test::make_hostile_file(json_path(), GetParam().kind);
    const auto start = std::chrono::steady_clock::now();
    const auto r = test::within(3s, json_path(), [&] { return read_obs_config_dir(obs()); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, ini_path());
    EXPECT_EQ(r->port, 4470);
    // Once OBS writes the file again, it is read as usual.
    std::filesystem::remove_all(json_path());
    write("plugin_config/obs-websocket/config.json", R"({"server_port": 4480})");
    EXPECT_EQ(read_obs_config_dir(obs())->port, 4480);
}

// With a hostile global.ini and no config.json the folder yields nothing; a plain file written
// afterwards is read normally.
TEST_P(HostileObsFile, GlobalIniGivesNothingAtOnce) {
    using namespace std::chrono_literals;
    test::make_hostile_file(ini_path(), GetParam().kind);
    EXPECT_FALSE(test::within(3s, ini_path(), [&] { return read_obs_config_dir(obs()); }));
    std::filesystem::remove_all(ini_path());
    write("global.ini", "[OBSWebSocket]\nServerPort=4470\n");
    EXPECT_EQ(read_obs_config_dir(obs())->port, 4470);
}

INSTANTIATE_TEST_SUITE_P(ObsConfigDir, HostileObsFile, ::testing::ValuesIn(test::kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Invalid UTF-8 in one value makes the whole file give no result, rather than dropping only that
// value.
TEST_F(ObsConfigDir, GlobalIniThatIsNotUtf8GivesNothing) {
    write("global.ini", "[OBSWebSocket]\nServerPassword=\xC3\x28\n");
    EXPECT_FALSE(read_obs_config_dir(obs()));
}

TEST_F(ObsConfigDir, NoFilesGiveNothing) { EXPECT_FALSE(read_obs_config_dir(obs())); }

// detect_obs_config must read the variable on each call: the first call finds nothing, and once
// global.ini exists the second call finds it.
TEST_F(ObsConfigDir, DetectReadsXdgConfigHomeAfresh) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old_xdg ? old_xdg : "";
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);

    EXPECT_FALSE(detect_obs_config());
    write("global.ini", "[OBSWebSocket]\nServerEnabled=true\nServerPassword=secret\n");
    const auto r = detect_obs_config();
    ASSERT_TRUE(r);

    // Fields in declaration order: source, password, port, enabled, auth required. The port stays
    // 4455 because global.ini does not set it.
    EXPECT_EQ(*r, (ObsDodidConfig{ini_path(), "secret", 4455, true, true}));

    if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

// A fixture home with OBS's folders in the places a Linux OBS keeps them.
class ObsHome : public ::testing::Test {
protected:
    // The fixture's own home folder. HOME and XDG_CONFIG_HOME are recorded, absent ones as
    // nullopt, so TearDown can restore or unset each one exactly.
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("parvel-home-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            else saved_.emplace_back(name, std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(home_);
    }
    // Writes a global.ini whose port tells the folders apart.
    std::string put_obs(const std::string& folder, int port) {
        const auto dir = home_ / folder / "obs-studio";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "global.ini") << "[OBSWebSocket]\nServerPort=" << port << "\n";
        return (dir / "global.ini").string();
    }

    std::filesystem::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Folders relative to the fixture home. When XDG_CONFIG_HOME is set it points at kXdgDir.
constexpr const char* kXdgDir = "xdg";
constexpr const char* kDotConfig = ".config";
constexpr const char* kFlatpak = ".var/app/com.obsproject.Studio/config";
constexpr const char* kSnap = "snap/obs-studio/current/.config";

// Each case starts from an empty home and writes global.ini only in the listed folders. They are
// listed out of search order, so creation order cannot pick the winner. Ports count up from 5001
// in each case, and sources maps each folder to its file path, so the winning source names the
// folder that answered. Once XDG_CONFIG_HOME is set, ~/.config is not searched.
TEST_F(ObsHome, FirstFolderWithASettingFileWins) {
    const struct {
        const char* name;
        bool xdg_set;                    // XDG_CONFIG_HOME points at home/xdg
        std::vector<const char*> holds;  // folders (under home) holding an OBS folder, in this order
        const char* wins;                // nullptr: no result
    } cases[] = {
        {"nothing", true, {}, nullptr},
        {"xdg alone", true, {kXdgDir}, kXdgDir},
        {"flatpak alone", true, {kFlatpak}, kFlatpak},
        {"snap alone", true, {kSnap}, kSnap},
        {"flatpak alone, no xdg variable", false, {kFlatpak}, kFlatpak},
        {"xdg before flatpak", true, {kFlatpak, kXdgDir}, kXdgDir},
        {"xdg before snap", true, {kSnap, kXdgDir}, kXdgDir},
        {"flatpak before snap", true, {kSnap, kFlatpak}, kFlatpak},
        {"xdg before both", true, {kSnap, kFlatpak, kXdgDir}, kXdgDir},
        {"~/.config before flatpak", false, {kFlatpak, kDotConfig}, kDotConfig},
        {"~/.config is not searched when xdg is set", true, {kDotConfig, kSnap}, kSnap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
        if (c.xdg_set) ::setenv("XDG_CONFIG_HOME", (home_ / kXdgDir).c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        std::map<std::string, std::string> sources;
        int port = 5000;
        for (const char* folder : c.holds) sources[folder] = put_obs(folder, ++port);
        const auto r = detect_obs_config();
        if (!c.wins) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->source, sources[c.wins]);
    }
}

// The ~/.config folder yields nothing: its global.ini lacks the section and its config.json is a
// directory. So the search moves on to the Flatpak folder. With HOME then unset as well as
// XDG_CONFIG_HOME, no folder is left to search.
TEST_F(ObsHome, AFolderWhoseFilesGiveNothingLetsTheNextOneAnswer) {
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // An old OBS's folder without websocket settings, and one whose config.json is a directory.
    std::filesystem::create_directories(home_ / ".config/obs-studio/plugin_config/obs-websocket/config.json");
    std::ofstream(home_ / ".config/obs-studio/global.ini") << "[General]\nFirstRun=true\n";
    const std::string flatpak = put_obs(kFlatpak, 4470);
    const auto r = detect_obs_config();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, flatpak);
    EXPECT_EQ(r->port, 4470);
    ::unsetenv("HOME");
    EXPECT_FALSE(detect_obs_config()) << "without HOME only XDG_CONFIG_HOME is searched";
}

}  // namespace
}  // namespace parvel::obs
