// The updater's framework commands: the check's answer, download and installation with events,
// a tampered update never installed, the package kind through a stand-in pkexec.
#include "tests/unit/core/update/facility.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace parvel::test {
namespace {

namespace json = boost::json;

// Returns the names in sorted order, so comparisons do not depend on directory iteration order.
// Any download or temporary file left beside the executable shows up as an extra name.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Masks to the permission bits, including setuid, setgid and sticky, so the result can be compared
// with octal literals like 0751.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The events as the page reads them: kinds in order, the bytes reported.
void expect_download_events(const std::vector<json::value>& events, std::size_t size) {
    // The events must be Started first, Finished last, and at least one Progress in between. The
    // Progress chunkLength values must add up to the download size; for a 10-byte file, chunks of
    // 4 and 6 bytes pass.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json::parse(R"({"event":"Started","data":{"contentLength":)" + std::to_string(size) + "}}"));
    EXPECT_EQ(events.back(), json::parse(R"({"event":"Finished"})"));
    std::size_t total = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].at("event"), "Progress");
        total += events[i].at("data").at("chunkLength").to_number<std::size_t>();
    }
    EXPECT_EQ(total, size);
}

// The check answers with a resource id plus the manifest's fields, and rawJson must carry the
// whole manifest, including its platforms.
TEST(Updater, CheckAnswersTheUpdateThePageReads) {
    UpdaterRig rig;
    auto a = rig.call("plugin:updater|check", {{"timeout", 8000}});
    ASSERT_TRUE(a.ok) << json::serialize(a.value);
    const auto& u = a.value.as_object();
    EXPECT_TRUE(u.at("rid").is_number());
    EXPECT_EQ(u.at("currentVersion"), "0.2.2");
    EXPECT_EQ(u.at("version"), "0.2.3");
    EXPECT_EQ(u.at("date"), "2026-12-01T00:00:00Z");
    EXPECT_EQ(u.at("body"), "고친 점");
    EXPECT_EQ(u.at("rawJson").at("version"), "0.2.3");
    EXPECT_TRUE(u.at("rawJson").as_object().contains("platforms"));
}

TEST(Updater, CheckPastItsTimeoutFails) {
    UpdaterRig rig;
    // The manifest reply is held back for 3 seconds while the check allows only 300 ms. The
    // elapsed-time bound below shows the check gave up at its own timeout instead of waiting out
    // the reply.
    rig.server.on("GET", "/download/latest.json", test::FakeReply{.body = "{}", .delay = std::chrono::seconds(3)});
    const auto started = std::chrono::steady_clock::now();
    auto a = rig.call("plugin:updater|check", {{"timeout", 300}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "the update check timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// The one-step call answers null. The executable must then hold the new bytes with mode 0751, and
// the folder must hold nothing but parvel, so no download or temporary file remains.
TEST(Updater, DownloadAndInstallReplacesTheExecutableInOneStep) {
    UpdaterRig rig;
    const auto rid = rig.check_rid();
    auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
    ASSERT_TRUE(a.ok) << json::serialize(a.value);
    EXPECT_EQ(a.value, nullptr);
    expect_download_events(a.events, std::string(UpdaterRig::kNewProgram).size());
    EXPECT_EQ(read_file(rig.executable), UpdaterRig::kNewProgram);
    EXPECT_EQ(mode_of(rig.executable), 0751u);
    EXPECT_EQ(files_in(rig.dir), std::vector<std::string>{"parvel"});
}

TEST(Updater, ATamperedUpdateIsNeverInstalled) {
    // The second argument makes the rig serve an update whose signature does not match. The old
    // executable stays, no file is left, and a separate download of the same update also fails
    // without leaving a file.
    UpdaterRig rig("", true);
    const auto rid = rig.check_rid();
    auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "the update's signature does not match the download");
    EXPECT_EQ(read_file(rig.executable), UpdaterRig::kOldProgram);
    EXPECT_EQ(files_in(rig.dir), std::vector<std::string>{"parvel"});

    auto separately = rig.call("plugin:updater|download", {{"rid", rid}});
    EXPECT_FALSE(separately.ok);
    EXPECT_EQ(files_in(rig.dir), std::vector<std::string>{"parvel"});
}

TEST(Updater, ADownloadThatStallsFailsWithinTheIdleLimitAndLeavesNothing) {
    // The third argument gives the rig a one-second idle limit. The server then stalls partway
    // through a 256 KiB body, so the download must fail long before the 10-second bound below.
    UpdaterRig rig("", false, std::chrono::milliseconds(1000));
    const std::string big(256 * 1024, 'n');
    rig.server.on("GET", "/files/parvel-0.2.3", test::FakeReply{.body = big, .cut = test::FakeReply::Cut::StallInBody});
    const auto rid = rig.check_rid();
    const auto started = std::chrono::steady_clock::now();
    auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(a.ok);
    // The failure text names the full download URL, built from the fake server's base URL.
    EXPECT_EQ(a.value, json::value(json::string("request or response body error for url (" + rig.server.base_url() +
                                                "/files/parvel-0.2.3)")));
    ASSERT_FALSE(a.events.empty());
    EXPECT_EQ(a.events.front().at("event"), "Started");
    // Started was sent but Finished was not, so the page can tell the download was cut off.
    EXPECT_NE(a.events.back().at("event"), "Finished");
    EXPECT_EQ(read_file(rig.executable), UpdaterRig::kOldProgram);
    EXPECT_EQ(files_in(rig.dir), std::vector<std::string>{"parvel"});
}

// Covers the split flow. download answers with a bytes resource id, install takes that id and the
// update's id, and plugin:resources|close frees either id.
TEST(Updater, DownloadInstallAndCloseByHandle) {
    UpdaterRig rig;
    const auto rid = rig.check_rid();
    auto bytes = rig.call("plugin:updater|download", {{"rid", rid}});
    ASSERT_TRUE(bytes.ok) << json::serialize(bytes.value);
    expect_download_events(bytes.events, std::string(UpdaterRig::kNewProgram).size());
    EXPECT_EQ(files_in(rig.dir).size(), 2u);  // the verified download waits beside the executable
    EXPECT_EQ(read_file(rig.executable), UpdaterRig::kOldProgram);

    // The update's id goes in as updateRid and the download's id as bytesRid. Afterwards the file
    // waiting beside the executable is gone.
    auto installed = rig.call("plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes.value}});
    ASSERT_TRUE(installed.ok) << json::serialize(installed.value);
    EXPECT_EQ(read_file(rig.executable), UpdaterRig::kNewProgram);
    EXPECT_EQ(files_in(rig.dir), std::vector<std::string>{"parvel"});

    // A download closed before it is installed takes its file with it.
    auto again = rig.call("plugin:updater|download", {{"rid", rid}});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(files_in(rig.dir).size(), 2u);
    EXPECT_TRUE(rig.call("plugin:resources|close", {{"rid", again.value}}).ok);
    EXPECT_EQ(files_in(rig.dir), std::vector<std::string>{"parvel"});
    // Closing the update id here means the first refused case below closes an id that no longer
    // exists.
    EXPECT_TRUE(rig.call("plugin:resources|close", {{"rid", rid}}).ok);

    // Each call must fail with a string that starts with the given text. An already-closed id
    // given to close answers with a resource id message, while the same id given to
    // download_and_install is refused as invalid args. Missing arguments, a string where a numeric
    // id belongs, and a negative id are refused as invalid args too.
    const struct {
        const char* key;
        json::object args;
        const char* refusal;
    } refused[] = {
        {"plugin:resources|close", {{"rid", rid}}, "resource id "},
        {"plugin:updater|download_and_install", {{"rid", rid}}, "invalid args `rid`"},
        {"plugin:updater|download", {}, "invalid args `rid`"},
        {"plugin:updater|install", {{"updateRid", "1"}, {"bytesRid", 1}}, "invalid args `updateRid`"},
        {"plugin:resources|close", {{"rid", -1}}, "invalid args `rid`"},
    };
    for (const auto& r : refused) {
        auto a = rig.call(r.key, r.args);
        EXPECT_FALSE(a.ok) << r.key;
        EXPECT_TRUE(a.value.is_string() && a.value.as_string().starts_with(r.refusal)) << r.key << ": " << json::serialize(a.value);
    }
}

// A stand-in for pkexec on PATH: records what it was asked to run and a copy of the package.
class StandInPkexec {
public:
    // Writes a shell script named pkexec into a fresh folder and puts that folder first on PATH,
    // so it is found before any other pkexec. The script saves its arguments one per line to args,
    // copies its fourth argument to package, and exits with the given status. The fourth argument
    // is the file in the apt-get install -y order the test checks.
    explicit StandInPkexec(int exit_status) : dir_(fresh_dir("pkexec")), old_path_(std::getenv("PATH")) {
        write_file(dir_ / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\ncp \"$4\" '" +
                                        (dir_ / "package").string() + "'\nexit " + std::to_string(exit_status) + "\n");
        ::chmod((dir_ / "pkexec").c_str(), 0755);
        ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    }
    // Puts back the PATH saved at construction, then deletes the folder together with the recorded
    // files.
    ~StandInPkexec() {
        ::setenv("PATH", old_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    std::string args() const { return read_file(dir_ / "args"); }
    std::string package() const { return read_file(dir_ / "package"); }

private:
    std::filesystem::path dir_;
    std::string old_path_;
};

// With "deb" the rig acts as a package install, so the updater must pick the linux-x86_64-deb
// entry. The plain linux-x86_64 entry carries the signature "x", which cannot verify.
TEST(Updater, APackageCopyHandsThePackageToTheSystemInstaller) {
    UpdaterRig rig("deb");
    // The package copy asks for its own target first.
    const auto staging = fresh_dir("package");
    // The signature is made over kNewProgram, the same bytes the fake server sends for
    // /files/parvel-0.2.3, so the downloaded package verifies. The staging folder is only needed
    // for signing and is removed once the manifest is served.
    write_file(staging / "parvel.deb", UpdaterRig::kNewProgram);
    const json::object target{{"url", rig.server.base_url() + "/files/parvel-0.2.3"},
                              {"signature", base64(read_file(sign(test_key(), staging / "parvel.deb")))}};
    const json::object plain{{"url", "https://x/plain"}, {"signature", "x"}};
    const json::object manifest{{"version", "0.2.3"},
                                {"platforms", json::object{{"linux-x86_64-deb", target}, {"linux-x86_64", plain}}}};
    rig.server.on("GET", "/download/latest.json", test::FakeReply{.body = json::serialize(manifest)});
    std::filesystem::remove_all(staging);
    {
        StandInPkexec pkexec(0);
        const auto rid = rig.check_rid();
        auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
        ASSERT_TRUE(a.ok) << json::serialize(a.value);
        const std::string args = pkexec.args();
        // The recorded arguments must read apt-get, install, -y, then an absolute path ending in
        // .deb, one per line.
        EXPECT_TRUE(args.starts_with("apt-get\ninstall\n-y\n/")) << args;
        EXPECT_TRUE(args.ends_with(".deb\n")) << args;
        EXPECT_EQ(pkexec.package(), UpdaterRig::kNewProgram);
        // Cuts the package path out of the recorded arguments, from the slash after the "-y" line
        // to just before the final newline. That file must no longer exist after the install.
        EXPECT_FALSE(std::filesystem::exists(args.substr(args.find("\n/") + 1, args.size() - args.find("\n/") - 2)))
            << "the package was left behind";
        EXPECT_EQ(read_file(rig.executable), UpdaterRig::kOldProgram);  // the package manager's to replace
    }
    {
        StandInPkexec pkexec(126);  // the user dismissed the prompt
        const auto rid = rig.check_rid();
        auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
        EXPECT_FALSE(a.ok);
        // The installer's exit status is carried into the failure text.
        EXPECT_EQ(a.value, "the package installer failed with exit status 126");
    }
    {
        // A system without polkit: no pkexec on PATH. The failure says so and nothing is left.
        const auto updates = [] {
            int n = 0;
            for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
                n += e.path().filename().string().starts_with("parvel-update-");
            return n;
        };
        const int before = updates();
        const auto empty = fresh_dir("no-pkexec");
        // PATH points only at an empty folder so no pkexec can be found. It is restored right
        // after the call so later steps and tests see the original.
        const std::string old_path = std::getenv("PATH");
        ::setenv("PATH", empty.c_str(), 1);
        const auto rid = rig.check_rid();
        auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
        ::setenv("PATH", old_path.c_str(), 1);
        std::filesystem::remove_all(empty);
        EXPECT_FALSE(a.ok);
        // The message includes the system's error text for the failed start.
        EXPECT_EQ(a.value, "cannot start pkexec: No such file or directory");
        EXPECT_EQ(updates(), before) << "the package was left behind";
        EXPECT_EQ(read_file(rig.executable), UpdaterRig::kOldProgram);
    }
}

}  // namespace
}  // namespace parvel::test
