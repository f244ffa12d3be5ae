/*
 * Runs a real OBS Studio for one test in a home folder of its own. The constructor picks a
 * websocket port, writes global.ini, a profile and a scene collection built from the options'
 * sources, spawns obs with that home and a fixed environment, then polls the websocket until a
 * request succeeds. The process's output and errors go to obs.log in the home, which log() reads
 * back. stop() ends the process, first with SIGTERM and then with SIGKILL; once pid_ is -1 it does
 * nothing, so the destructor may call it after an explicit stop or a failed spawn before deleting
 * the home.
 */
#include "tests/integration/real_obs.hpp"

#include "core/async/runtime.hpp"
#include "core/obs/client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace parvel::test {

using namespace std::chrono_literals;

// Binding port 0 lets the system choose an unused port. The acceptor closes when it goes out of
// scope, so the number is free again but not reserved.
std::uint16_t free_local_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

namespace {

// Position, one scale for both axes, alignment, visibility and the four crops come from the
// source. Rotation and bounds stay zero.
boost::json::object scene_item(const PreloadedSource& s, int id) {
    return {{"name", s.name},
            {"source_uuid", ""},
            {"visible", s.visible},
            {"locked", false},
            {"rot", 0.0},
            {"pos", {{"x", s.x}, {"y", s.y}}},
            {"scale", {{"x", s.scale}, {"y", s.scale}}},
            {"align", s.alignment},
            {"bounds_type", 0},
            {"bounds_align", 0},
            {"bounds", {{"x", 0.0}, {"y", 0.0}}},
            {"crop_left", s.crop_left},
            {"crop_top", s.crop_top},
            {"crop_right", s.crop_right},
            {"crop_bottom", s.crop_bottom},
            {"id", id},
            {"group_item_backup", false}};
}

// Each source yields a scene item (ids 1, 2, 3… in order) and a browser_source input carrying its
// URL. The scene itself is appended last and holds all items, with id_counter equal to the last id
// given: three sources give ids 1 to 3 and id_counter 3. With no sources the scene is empty and
// id_counter is 0.
boost::json::object scene_collection(const RealObsOptions& o) {
    boost::json::array items;
    boost::json::array sources;
    int id = 0;
    for (const auto& s : o.sources) {
        items.push_back(scene_item(s, ++id));
        boost::json::object settings{{"url", s.url}};
        // Width and height are written only when set, so a source without them gets OBS's own
        // default size (800 x 600 in the tests' expectations).
        if (s.width) settings["width"] = *s.width;
        if (s.height) settings["height"] = *s.height;
        sources.push_back(boost::json::object{{"id", "browser_source"},
                                              {"versioned_id", "browser_source"},
                                              {"name", s.name},
                                              {"settings", settings},
                                              {"enabled", true},
                                              {"flags", 0},
                                              {"mixers", 255},
                                              {"volume", 1.0}});
    }
    sources.push_back(boost::json::object{
        {"id", "scene"},
        {"versioned_id", "scene"},
        {"name", o.scene},
        {"settings", {{"items", items}, {"id_counter", id}, {"custom_size", false}}},
        {"enabled", true},
        {"flags", 0}});
    // The collection's name matches the --collection argument and the SceneCollection entries of
    // global.ini. The single scene is both the current and the program scene.
    return {{"name", "Parvel"},
            {"current_scene", o.scene},
            {"current_program_scene", o.scene},
            {"scene_order", boost::json::array{boost::json::object{{"name", o.scene}}}},
            {"sources", sources},
            {"groups", boost::json::array{}},
            {"transitions", boost::json::array{}},
            {"current_transition", "Fade"},
            {"transition_duration", 300},
            {"preview_locked", false},
            {"scaling_enabled", false},
            {"modules", boost::json::object{}}};
}

// Missing parent folders are created first. The stream is a temporary, so the file is flushed and
// closed at the end of the statement.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

RealObs::RealObs(RealObsOptions options) : options_(std::move(options)) {
    // The pid keeps instances in different processes apart, and a fresh port number keeps several
    // instances in one process apart. remove_all clears anything left under the same name.
    home_ = std::filesystem::temp_directory_path() /
            ("parvel-real-obs-" + std::to_string(::getpid()) + "-" + std::to_string(free_local_port()));
    std::filesystem::remove_all(home_);
    // port_ must be set before write_config runs, because it is written into global.ini.
    port_ = free_local_port();
    write_config();

    const std::string home_env = "HOME=" + home_.string();
    const std::string xdg_env = "XDG_CONFIG_HOME=" + (home_ / ".config").string();
    // Only these variables reach OBS: its home and config folder, a session bus address at a path
    // that does not exist, a fixed locale and PATH, plus DISPLAY and XAUTHORITY when the test has
    // them.
    std::vector<std::string> env{home_env, xdg_env, "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                 "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (const char* display = std::getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + display);
    if (const char* xauth = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + xauth);
    std::vector<char*> envp;
    // envp and argv point into the strings of env and args, which must stay alive until
    // posix_spawnp has run.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{"obs",        "--multi", "--disable-updater", "--disable-shutdown-check",
                                  "--collection", "Parvel", "--profile",        "Parvel"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log_path = (home_ / "obs.log").string();
    // In the child, stdout goes to obs.log (truncated on each start), stderr is joined to it,
    // stdin reads /dev/null, and the working folder is the home.
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, home_.c_str());
    const int rc = posix_spawnp(&pid_, "obs", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves pid_ at -1 and started_ false, so stop() and the destructor have
    // nothing to kill.
    if (rc != 0) {
        pid_ = -1;
        return;
    }
    started_ = wait_until_answering();
}

RealObs::~RealObs() {
    stop();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(home_, ec);
}

void RealObs::write_config() const {
    const auto config = home_ / ".config" / "obs-studio";
    std::ostringstream ini;
    // AuthRequired is true exactly when a password is set; without one, ServerPassword is written
    // empty.
    ini << "[General]\nFirstRun=true\nLastVersion=486539266\n\n"
        << "[BasicWindow]\nPreviewEnabled=false\n\n"
        << "[Basic]\nProfile=Parvel\nProfileDir=Parvel\nSceneCollection=Parvel\nSceneCollectionFile=Parvel\n\n"
        << "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=" << port_
        << "\nAlertsEnabled=false\nAuthRequired=" << (options_.password ? "true" : "false")
        << "\nServerPassword=" << options_.password.value_or("") << "\n";
    write_file(config / "global.ini", ini.str());
    // The base size of 1920 x 1080 is the canvas the tests read back as canvasWidth and
    // canvasHeight.
    write_file(config / "basic" / "profiles" / "Parvel" / "basic.ini",
               "[General]\nName=Parvel\n\n[Video]\nBaseCX=1920\nBaseCY=1080\nOutputCX=1280\nOutputCY=720\n");
    write_file(config / "basic" / "scenes" / "Parvel.json", boost::json::serialize(scene_collection(options_)));
}

// Tries about every 250 ms until start_limit passes. Each try first checks whether OBS has already
// exited, then opens a websocket client and sends GetVersion.
bool RealObs::wait_until_answering() {
    const auto deadline = std::chrono::steady_clock::now() + options_.start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG makes this a check that does not block. When it reaps the child, pid_ is cleared
        // so stop() has nothing left to kill.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;  // OBS ended by itself
        }
        auto client = async::block_on(obs::ObsClient::open(async::new_strand(), {"127.0.0.1", port_, options_.password},
                                                           {2000ms, 5000ms}));
        if (client) {
            // Answering requests, not only accepting connections.
            if (async::block_on(client->request("GetVersion"))) return true;
        }
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

void RealObs::stop() {
    // A pid_ of -1 means the process never started, already exited or was already stopped, so
    // repeated calls do nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Up to 100 checks 50 ms apart, about 5 s in all, wait for the process to exit after SIGTERM
    // before it is killed.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Returns everything OBS has written so far. If obs.log cannot be opened, the insertion writes
// nothing and the result is empty.
std::string RealObs::log() const {
    std::ifstream in(home_ / "obs.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace parvel::test
