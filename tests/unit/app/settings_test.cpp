// The settings file: defaults on every kind of fault, the refusal of repeated members, the exact
// written text, saving into a missing folder or over a directory, and saves of several processes at once.
#include "app/settings.hpp"

#include "core/texts.hpp"
#include "tests/support/hostile_file.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace parvel {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own empty temporary folder, so files from another test or from
// a run killed earlier never reach it.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Joins the process id and the test name, e.g. pid 123 running
        // MissingFileOrDirectoryGivesDefaults uses
        // parvel-settings-123-MissingFileOrDirectoryGivesDefaults, so neither parallel runs nor
        // two tests of one run share a folder.
        dir_ = fs::temp_directory_path() /
               ("parvel-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same pid and test name left behind, so every
        // test starts empty.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& p, std::string_view text) {
        // Binary mode keeps every byte as given; the temporary stream is flushed and closed at the
        // end of the statement, before anything reads the file.
        std::ofstream(p, std::ios::binary) << text;
    }
    // Reads the whole file in binary mode so line endings and stray bytes compare exactly.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Compact Boost.JSON text of the settings lets each loaded result compare as one string; the
    // expected strings follow the member order json::to_json produces.
    static std::string compact(const Settings& s) { return boost::json::serialize(json::to_json(s)); }
    // Sorted names of a folder's entries, used to prove a save left no temporary file and removed
    // only what it should.
    std::vector<std::string> folder_entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Compact form of default-constructed Settings; every refused file must load as exactly this.
constexpr const char* kDefaults = R"({"obs":null,"quality":null,"sound":false})";

// Builds depth opening brackets then as many closing ones, e.g. nested(3) is "[[[]]]"; inside the
// outer object, depth 126 still loads and depth 127 makes the whole file refused.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(SettingsFile, ReadsWhatItMayAndDefaultsOnEveryFault) {
    // Each case pairs a file text with the compact settings it must load as, kDefaults marking a
    // refused file.
    const struct {
        std::string text;
        const char* settings;
    } cases[] = {
        {R"({"sound": true})", R"({"obs":null,"quality":null,"sound":true})"},
        {R"({"obs":{"port":4455,"host":"pc","mode":"remote"},"quality":"720","sound":false})",
         R"({"obs":{"mode":"remote","host":"pc","port":4455},"quality":"720","sound":false})"},
        {R"({"obs": {"mode": "dodid", "host": "x"}, "extra": [1, 2]})",
         R"({"obs":{"mode":"dodid"},"quality":null,"sound":false})"},
        {R"({"obs":null,"quality":"아무거나","x":{"y":1,"y":2},"x":0})",
         R"({"obs":null,"quality":"아무거나","sound":false})"},
        // A member other than mode may repeat in a local setup: it is not read.
        {R"({"obs":{"mode":"dodid","host":"a","host":"b"}})", R"({"obs":{"mode":"dodid"},"quality":null,"sound":false})"},
        {R"({"obs":{"mode":"remote","host":"h","port":0}})", R"({"obs":{"mode":"remote","host":"h","port":0},"quality":null,"sound":false})"},
        {R"({"obs":{"mode":"remote","host":"h","port":65535}})", R"({"obs":{"mode":"remote","host":"h","port":65535},"quality":null,"sound":false})"},
        {"\r\n\t {\"quality\":null} \n", kDefaults},
        {"{\"x\":" + nested(126) + ",\"sound\":true}", R"({"obs":null,"quality":null,"sound":true})"},
        // Array forms.
        {"[]", kDefaults},
        {R"([null,"720"])", R"({"obs":null,"quality":"720","sound":false})"},
        {R"([["remote","h",1],null,true])", R"({"obs":{"mode":"remote","host":"h","port":1},"quality":null,"sound":true})"},
        {R"([{"mode":"dodid"}])", R"({"obs":{"mode":"dodid"},"quality":null,"sound":false})"},
        {R"([["dodid"]])", R"({"obs":{"mode":"dodid"},"quality":null,"sound":false})"},
        // Faults: all three members fall back, not only the offending one.
        {"", kDefaults},
        {"  \n ", kDefaults},
        {"\xEF\xBB\xBF{\"sound\":true}", kDefaults},
        {"{\"sound\":true}x", kDefaults},
        {"{\"sound\":true}\n{}", kDefaults},
        {"{\"sound\":true,\"quality\":\"\xFF\"}", kDefaults},
        {"{\"sound\":true,}", kDefaults},
        {"{\"x\":" + nested(127) + ",\"sound\":true}", kDefaults},
        {"null", kDefaults},
        {"\"x\"", kDefaults},
        {"5", kDefaults},
        {R"({"sound": true, "sound": false})", kDefaults},
        {R"({"sound": true, "quality": "1", "quality": "1"})", kDefaults},
        {R"({"obs":null,"obs":null,"sound":true})", kDefaults},
        {R"({"obs": {"port": 4455, "host": "pc", "mode": "remote"}, "quality": 720})", kDefaults},
        {R"({"obs": {"mode": "Remote", "host": "pc", "port": 4455}})", kDefaults},
        {R"({"obs": {"mode": "dodid", "mode": "dodid"}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "host": "b", "port": 1}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "port": 1, "port": 1}, "sound": true})", kDefaults},
        {R"({"obs": {"host": "a", "port": 1}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": 1}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a"}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "port": -1}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "port": 65536}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "port": 4455.0}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "port": 4455.5}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": "a", "port": "4455"}, "sound": true})", kDefaults},
        {R"({"obs": {"mode": "remote", "host": 1, "port": 1}, "sound": true})", kDefaults},
        {R"({"obs": "dodid", "sound": true})", kDefaults},
        {R"({"sound": null})", kDefaults},
        {R"({"sound": 1, "quality": "720"})", kDefaults},
        {R"({"sound": "true"})", kDefaults},
        {R"({"quality": ["720"], "sound": true})", kDefaults},
        {R"([null,null,true,1])", kDefaults},
        {R"([{"mode":"dodid","mode":"dodid"},null,true])", kDefaults},
        {R"([["remote","h",1,2],null,true])", kDefaults},
        {R"([["dodid","x"],null,true])", kDefaults},
        {R"(["dodid",null,true])", kDefaults},
    };
    const fs::path file = dir_ / "settings.json";
    // One file is overwritten for each case, so no case sees anything of the one before.
    for (const auto& c : cases) {
        write(file, c.text);
        EXPECT_EQ(compact(load_settings(file)), c.settings) << c.text;
        // Checked for accepted cases too: loading only ever reads the file.
        EXPECT_EQ(read(file), c.text) << "a refused file is left as it was";
    }
}

// A path whose folder does not exist and a path naming a directory both load as defaults rather
// than failing.
TEST_F(SettingsFile, MissingFileOrDirectoryGivesDefaults) {
    EXPECT_EQ(compact(load_settings(dir_ / "none" / "settings.json")), kDefaults);
    fs::create_directories(dir_ / "settings.json");
    EXPECT_EQ(compact(load_settings(dir_ / "settings.json")), kDefaults);
}

// Parameterized copy of the fixture, run once for each entry of test::kHostileFiles, each with its
// own folder.
class HostileSettingsFile : public SettingsFile, public ::testing::WithParamInterface<test::HostileFileCase> {};

TEST_P(HostileSettingsFile, GivesTheDefaultsAtOnceAndTheNextSaveReplacesIt) {
    using namespace std::chrono_literals;
    const fs::path file = dir_ / "settings.json";
    // Creates at the settings path the kind of file the case names.
    test::make_hostile_file(file, GetParam().kind);
    const auto start = std::chrono::steady_clock::now();
    // The load runs under test::within with a three-second limit, and the time measured from just
    // before it must stay under one second, so such a file gives the defaults at once.
    EXPECT_EQ(compact(test::within(3s, file, [&] { return load_settings(file); })), kDefaults);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    if (GetParam().kind == test::HostileFile::Directory) return;  // a save over it fails: tested below
    const Settings saved{ObsSetup{ObsSetup::Dodid{}}, "720", true};
    // The next save must replace the hostile file and read back equal, so it never stands in the
    // way of later saves.
    ASSERT_TRUE(save_settings(saved, file));
    EXPECT_EQ(load_settings(file), saved);
}

// Names each instance by the case's name field, so a failure reports which kind of file it was.
INSTANTIATE_TEST_SUITE_P(SettingsFile, HostileSettingsFile, ::testing::ValuesIn(test::kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of 1 << 20 = 1048576 bytes is read; one byte more and the whole file is refused, though
// its JSON is the same.
TEST_F(SettingsFile, ReadsAFileOfExactlyOneMebibyteButNotOneByteMore) {
    const fs::path file = dir_ / "settings.json";
    const std::string object = R"({"sound": true})";
    // The object is 15 bytes, so 1048561 spaces pad the file to exactly 1048576.
    write(file, object + std::string((1 << 20) - object.size(), ' '));
    EXPECT_TRUE(load_settings(file).sound);
    // 1048562 spaces give 1048577 bytes, one over the limit.
    write(file, object + std::string((1 << 20) - object.size() + 1, ' '));
    EXPECT_EQ(compact(load_settings(file)), kDefaults);
}

// Only regular files named .settings- followed by exactly six letters or digits are removed; five
// or seven characters, a hyphen, a missing leading dot, a suffix or a directory of that form all
// stay.
TEST_F(SettingsFile, SaveRemovesTemporaryFilesThatKilledSavesLeftButNothingElse) {
    const fs::path file = dir_ / "settings.json";
    const char* stale[] = {".settings-AbC123", ".settings-zzzzzz", ".settings-000000"};
    // Each stale file holds cut-off JSON, as a save killed mid-write would leave it.
    for (const char* name : stale) write(dir_ / name, "{\"sound\": tr");
    const char* kept[] = {".settings-abc12", ".settings-abc1234", ".settings-ab-123", "settings-ABC123",
                          ".settings-ABC123.bak", "other.json"};
    for (const char* name : kept) write(dir_ / name, "keep");
    fs::create_directories(dir_ / ".settings-DIR123" / "inside");  // not a file a save made
    ASSERT_TRUE(save_settings(Settings{std::nullopt, "480", false}, file));

    // Expected listing: every kept name, the directory and the saved file; the three stale names
    // must be gone.
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back(".settings-DIR123");
    expected.push_back("settings.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_entries(dir_), expected);
    // The save itself still landed after the cleanup.
    EXPECT_EQ(load_settings(file).quality, "480");
}

// Two copies of the program (or the program and a tool) may save into one folder at the same time.
TEST_F(SettingsFile, SavesOfSeveralProcessesAtOnceAllSucceedAndLeaveOneWholeFile) {
    // Six processes saving twenty times each puts 120 saves in a race on one file.
    constexpr int kProcesses = 6;
    constexpr int kSaves = 20;
    const fs::path file = dir_ / "settings.json";
    // Each save has its own quality, e.g. process 3's last save is "3-19" with sound false, so the
    // final text shows which save won.
    const auto saved = [](int process, int save) {
        return Settings{std::nullopt, std::to_string(process) + "-" + std::to_string(save), save % 2 == 0};
    };
    int start[2];
    // Every child inherits both ends of this pipe; a read on it returns only once every copy of
    // the write end is closed.
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        // On a failed fork the loop stops and only the children already started are waited for.
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        // The child closes its own copy of the write end first, or its read could never see
        // end-of-file.
        if (pid == 0) {
            ::close(start[1]);
            char c;
            (void)::read(start[0], &c, 1);  // ends when the parent closes its end: all start together
            // A child cannot record gtest results for the parent, so it reports failures on stderr
            // and as its exit status, capped at 255 because only eight bits of that status reach
            // the parent; _exit skips the test framework's exit handlers in the child.
            int failures = 0;
            for (int s = 0; s < kSaves; ++s) {
                if (auto r = save_settings(saved(p, s), file); !r) {
                    ++failures;
                    std::fprintf(stderr, "process %d, save %d: %s\n", p, s, r.error().message().c_str());
                }
            }
            ::_exit(std::min(failures, 255));
        }
        // Only the parent gets here; it keeps each pid to wait for it.
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    int failures = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "a saving process died";
        // A child killed by a signal counts as one failure; one that exited adds its own count.
        failures += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    EXPECT_EQ(failures, 0);
    // The last rename of all is some process's last save.
    std::set<std::string> last_saves;
    // settings_text gives the exact bytes a save writes, so matching the whole file against the
    // six final saves also shows that no two saves were mixed into one file.
    for (int p = 0; p < kProcesses; ++p) last_saves.insert(settings_text(saved(p, kSaves - 1)));
    EXPECT_TRUE(last_saves.contains(read(file))) << read(file);
    // All 120 racing saves removed their own temporary files.
    EXPECT_EQ(folder_entries(dir_), std::vector<std::string>{"settings.json"}) << "no temporary file left";
}

// Each save must produce exactly this text: two-space indents, obs members in the order mode,
// host, port, and no trailing newline; it must also load back equal.
TEST_F(SettingsFile, WritesThePrettyFormExactly) {
    const struct {
        Settings settings;
        const char* text;
    } cases[] = {
        {Settings{ObsSetup{ObsSetup::Remote{"192.168.0.10", 4455}}, "720", true},
         "{\n"
         "  \"obs\": {\n"
         "    \"mode\": \"remote\",\n"
         "    \"host\": \"192.168.0.10\",\n"
         "    \"port\": 4455\n"
         "  },\n"
         "  \"quality\": \"720\",\n"
         "  \"sound\": true\n"
         "}"},
        {Settings{ObsSetup{ObsSetup::Dodid{}}, "1080", false},
         "{\n"
         "  \"obs\": {\n"
         "    \"mode\": \"dodid\"\n"
         "  },\n"
         "  \"quality\": \"1080\",\n"
         "  \"sound\": false\n"
         "}"},
        {Settings{},
         "{\n"
         "  \"obs\": null,\n"
         "  \"quality\": null,\n"
         "  \"sound\": false\n"
         "}"},
    };
    const fs::path file = dir_ / "settings.json";
    // The same file is reused and each text is shorter than the one before, so every save must
    // replace the old file wholly.
    for (const auto& c : cases) {
        ASSERT_TRUE(save_settings(c.settings, file));
        EXPECT_EQ(read(file), c.text);
        EXPECT_EQ(load_settings(file), c.settings);
    }
    // Three saves in a row leave only the settings file.
    EXPECT_EQ(folder_entries(dir_), std::vector<std::string>{"settings.json"}) << "no temporary file left";
}

TEST_F(SettingsFile, SaveCreatesMissingFolders) {
    // Saving must create both missing folders a and b.
    const fs::path file = dir_ / "a" / "b" / "settings.json";
    // A host with a space and quotes checks that escaping round-trips; quality stays unset.
    const Settings s{ObsSetup{ObsSetup::Remote{"pc \"1\"", 1}}, std::nullopt, true};
    ASSERT_TRUE(save_settings(s, file));
    EXPECT_EQ(load_settings(file), s);
}

TEST_F(SettingsFile, SaveReplacesALongerOldFileWhole) {
    const fs::path file = dir_ / "settings.json";
    // An old file of 4096 + 2 = 4098 bytes must give way to the short default text with no old
    // bytes left at its end.
    write(file, std::string(4096, ' ') + "{}");
    ASSERT_TRUE(save_settings(Settings{}, file));
    EXPECT_EQ(read(file), settings_text(Settings{}));
}

// Saving where a directory stands fails with the Error code, and the directory, its content and
// the rest of the folder stay as they were.
TEST_F(SettingsFile, SaveOverADirectoryFailsAndLeavesItAlone) {
    const fs::path file = dir_ / "settings.json";
    fs::create_directories(file);
    write(file / "inside", "x");
    auto r = save_settings(Settings{std::nullopt, "720", true}, file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), CmdError::Code::Error);
    EXPECT_TRUE(r.error().message().starts_with(texts::kSettingsWriteFailed)) << r.error().message();
    // The message runs past the fixed text, so some cause is appended to it.
    EXPECT_GT(r.error().message().size(), std::string_view(texts::kSettingsWriteFailed).size());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(read(file / "inside"), "x");
    EXPECT_EQ(folder_entries(dir_), std::vector<std::string>{"settings.json"}) << "no temporary file left";
}

// When a part of the path that must be a folder is a regular file, the save fails with the
// folder-failed text and that file keeps its content.
TEST_F(SettingsFile, SaveWhereTheFolderIsAFileFailsBeforeWriting) {
    write(dir_ / "app", "not a folder");
    auto r = save_settings(Settings{}, dir_ / "app" / "settings.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), CmdError::Code::Error);
    EXPECT_TRUE(r.error().message().starts_with(texts::kSettingsFolderFailed)) << r.error().message();
    EXPECT_EQ(read(dir_ / "app"), "not a folder");
}

}  // namespace
}  // namespace parvel
