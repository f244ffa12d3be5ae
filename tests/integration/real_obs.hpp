#pragma once
// Starts the real OBS Studio (Debian's obs-studio) headless for a test: its own HOME with the
// websocket settings in global.ini, a profile with a 1920 x 1080 canvas and a scene collection that
// may hold browser sources; stopped by its own process id. Needs DISPLAY (scripts/test runs the
// tests under Xvfb).
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace parvel::test {

struct PreloadedSource {
    std::string name;
    std::string url;
    double x = 0, y = 0, scale = 1;
    int alignment = 5;
    int crop_left = 0, crop_top = 0, crop_right = 0, crop_bottom = 0;
    bool visible = true;
    std::optional<int> width, height;  // absent: not in the settings
};

struct RealObsOptions {
    std::optional<std::string> password;
    std::string scene = "장면";
    std::vector<PreloadedSource> sources;
    std::chrono::seconds start_limit{60};
};

class RealObs {
public:
    explicit RealObs(RealObsOptions options);
    ~RealObs();  // stops OBS and removes its HOME
    RealObs(const RealObs&) = delete;
    RealObs& operator=(const RealObs&) = delete;

    // True once OBS answers on its websocket; false when it did not within the start limit.
    bool started() const { return started_; }
    std::uint16_t port() const { return port_; }
    const std::filesystem::path& home() const { return home_; }
    std::string log() const;
    void stop();

private:
    void write_config() const;
    bool wait_until_answering();

    RealObsOptions options_;
    std::filesystem::path home_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
};

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t free_local_port();

}  // namespace parvel::test
