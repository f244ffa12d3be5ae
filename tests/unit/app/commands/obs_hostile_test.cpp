// OBS commands against a hostile or unlucky obs-websocket peer: every row ends in its answer or its
// error, and the next command still works.
#include "tests/unit/app/commands/obs_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace parvel {
namespace {

using test::Answer;
using test::FakeObs;

const std::string kConnectPrefix =
    "OBS에 연결하지 못했어요. OBS가 켜져 있는지, 도구 → WebSocket 서버 설정에서 'WebSocket 서버 활성화'가 켜져 있는지 "
    "확인해 주세요. (";

// An event nested `depth` arrays deep, as a second obs-websocket client can make OBS send.
std::string deep_event(int depth) {
    return R"({"d":{"eventData":{"x":)" + std::string(depth, '[') + std::string(depth, ']') +
           R"(},"eventIntent":1,"eventType":"CustomEvent"},"op":5})";
}

struct HostileRow {
    const char* name;
    std::function<void(const std::string& server, FakeObs&)> arrange;  // the server's base URL
    // Empty: the command answers; else its error message.
    std::string error;
};

class ObsHostile : public test::ObsCommandTest {
protected:
    Answer add(const std::string& channel) {
        return h.call("obs_add",
                      R"({"channelId":")" + channel + R"(","channelName":"N","quality":"720","sound":false,"crop":null})");
    }
};

TEST_F(ObsHostile, EachRowEndsInItsAnswerOrErrorAndTheNextCommandWorks) {
    const HostileRow rows[] = {
        {"a play source whose URL is the prefix and then ?#",
         [](const std::string& server, FakeObs& obs) {
             obs.add_input("장면", "odd", "browser_source",
                           {{"url", server + "/play?#x"}, {"width", 1920}, {"height", 1080}});
         },
         ""},
        {"a reply above the message cap",
         [](const std::string&, FakeObs& obs) {
             FakeObs::Fault huge{.kind = FakeObs::Fault::Kind::Reshape, .times = 1};
             huge.data = {{"sceneItems", boost::json::array{}}, {"pad", std::string(5 * 1024 * 1024, 'x')}};
             obs.add_fault("GetSceneItemList", huge);
         },
         kConnectPrefix + "send side is closed)"},
        {"an event nested far deeper than any reply before every reply",
         [](const std::string&, FakeObs& obs) { obs.set_raw_event(deep_event(100000)); }, ""},
        {"an event that is not JSON at all before every reply",
         [](const std::string&, FakeObs& obs) { obs.set_raw_event(R"({"op":5,"d":{"eventType":)"); }, ""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        obs.clear_faults();
        obs.set_raw_event(std::nullopt);
        row.arrange(h.server.base_url(), obs);
        const Answer a = add("ch" + std::to_string(++n));
        if (row.error.empty()) {
            EXPECT_TRUE(a.resolved) << a;
        } else {
            EXPECT_FALSE(a.resolved);
            EXPECT_EQ(a.code(), "obs");
            EXPECT_EQ(a.message(), row.error);
        }
        // The next commands work, on the same connection or a new one.
        EXPECT_TRUE(h.call("obs_status").resolved);
        EXPECT_TRUE(h.call("obs_read_crop", R"({"channelId":"ch1"})").resolved);
        obs.set_raw_event(std::nullopt);
        obs.clear_faults();
        EXPECT_TRUE(add("next" + std::to_string(n)).resolved);
    }
}

}  // namespace
}  // namespace parvel
