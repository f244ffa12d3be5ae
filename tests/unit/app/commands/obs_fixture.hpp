#pragma once
// Commands through the command table against the fake OBS, with a remote setup that points at it.
#include "tests/fakes/fake_obs.hpp"
#include "tests/fakes/command_harness.hpp"

#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parvel::test {

class ObsCommandTest : public ::testing::Test {
protected:
    CommandHarness h;
    FakeObs obs;

    void SetUp() override {
        h.sign_in("key-1");
        save_remote_setup();
    }

    // A settings file naming the fake OBS as a remote OBS, read as at start.
    void save_remote_setup() {
        h.write_settings_file(R"({"obs":{"mode":"remote","host":"127.0.0.1","port":)" + std::to_string(obs.port()) +
                              R"(},"quality":null,"sound":false})");
        h.reset_state();
    }

    std::string play_url(const std::string& channel, const std::string& quality = "720", bool sound = true) const {
        return h.server.base_url() + "/play?k=key-1&ch=" + channel + "&q=" + quality + (sound ? "&sound=1" : "");
    }

    // A browser source of ours showing `channel`, with `transform` over the fake's defaults.
    std::int64_t own_source(const std::string& name, const std::string& channel, boost::json::object transform = {},
                            boost::json::object settings = {{"width", 1920}, {"height", 1080}}, bool enabled = true,
                            const std::string& scene = "장면") {
        settings["url"] = play_url(channel);
        return obs.add_input(scene, name, "browser_source", std::move(settings), std::move(transform), enabled);
    }

    // The data of every request of one type, in the order sent.
    std::vector<boost::json::object> sent(const std::string& type) const {
        std::vector<boost::json::object> out;
        for (auto& r : obs.requests())
            if (r.type == type) out.push_back(r.data);
        return out;
    }
};

// The transform at a grid cell of a 1920 x 1080 canvas, as a placed stream has it.
inline boost::json::object cell_transform(double x, double y) {
    return {{"positionX", x}, {"positionY", y}, {"scaleX", 0.25}, {"scaleY", 0.25}};
}

}  // namespace parvel::test
