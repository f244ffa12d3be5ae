/*
 * Exercises the command registry's dispatch: exact name lookup, decoding of arguments into
 * records, the shape of refusals and failures, and the thread each kind of handler runs on. The
 * fixture registers test-only handlers under real command names, and each call goes through
 * dispatch with a Replies collector that records every resolve or reject with its JSON value, so a
 * doubled answer shows up. Handlers count their runs, which lets tests prove that a refusal
 * happened before any handler work. Two last tests check that a name can be registered only once
 * and that the real registry matches the command names the page's script calls.
 */
#include "app/command_table.hpp"

#include "app/commands/registry.hpp"
#include "app/platform_ports.hpp"
#include "app/state.hpp"
#include "core/api/records.hpp"
#include "core/async/runtime.hpp"
#include "tests/fakes/memory_secret_store.hpp"
#include "tests/fakes/ports.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <stdexcept>
#include <vector>

namespace parvel {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// Records every answer; a second answer to one call shows up as an extra entry.
class Replies {
public:
    // Task handlers answer from other threads, so each answer is appended under the mutex, and
    // notify_all wakes any wait_for.
    ReplyFn fn() {
        return [this](bool resolved, json::value v) {
            std::lock_guard lk(mutex_);
            got_.push_back({resolved, std::move(v)});
            cv_.notify_all();
        };
    }
    struct Answer {
        bool resolved;
        json::value value;
    };
    // All answers so far, once `n` have arrived (or after 10 s).
    std::vector<Answer> wait_for(std::size_t n) {
        // Returns whatever has arrived even when fewer than `n` came within 10 s, so callers check
        // the size; wait_for(0) returns at once.
        std::unique_lock lk(mutex_);
        cv_.wait_for(lk, 10s, [&] { return got_.size() >= n; });
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Answer> got_;
};

struct OpenLinkArgs {
    std::string url;
    PARVEL_JSON_RECORD(OpenLinkArgs, (url))
};
// Read from the key `channelId`, not `channel_id`, as the refusal texts below show.
struct CropPutArgs {
    std::string channel_id;
    api::Crop crop;
    PARVEL_JSON_RECORD(CropPutArgs, (channel_id, crop))
};
// Optional members take a missing key and null alike as empty.
struct PrefsArgs {
    std::optional<std::string> quality;
    std::optional<bool> sound;
    PARVEL_JSON_RECORD(PrefsArgs, (quality, sound))
};

// Test-only handlers under real names; what they answer shows what they were given.
class CommandTable : public ::testing::Test {
protected:
    // Each handler that counts bumps handler_runs, so a test can prove its refusals came before
    // any handler ran.
    CommandTable() {
        registry.add_window<OpenLinkArgs>("open_link", [this](CommandContext&, OpenLinkArgs a) -> CommandReply {
            ++handler_runs;
            // "bad" gives a CmdError, which reaches the caller as a rejected CmdError object.
            if (a.url == "bad") return CmdError{CmdError::Code::Denied, "열 수 없는 주소예요."};
            return json::value(a.url);
        });
        registry.add_task<CropPutArgs>("crop_put", [this](CommandContext&, CropPutArgs a) -> TaskReply {
            ++handler_runs;
            co_return json::value{{"channelId", a.channel_id}, {"left", a.crop.left}};
        });
        registry.add_task<PrefsArgs>("prefs", [](CommandContext&, PrefsArgs a) -> TaskReply {
            json::object o;
            o["quality"] = a.quality ? json::value(*a.quality) : json::value(nullptr);
            o["sound"] = a.sound ? json::value(*a.sound) : json::value(nullptr);
            co_return json::value(std::move(o));
        });
        // A task handler can fail through its return value as well as by throwing.
        registry.add_task<NoArgs>("obs_status", [](CommandContext&, NoArgs) -> TaskReply {
            co_return CmdError{CmdError::Code::ObsSetup, "OBS 연결 설정이 필요해요."};
        });
        // Throws to show that an exception still yields exactly one answer, "task failed: "
        // followed by what().
        registry.add_task<NoArgs>("obs_add", [](CommandContext&, NoArgs) -> TaskReply {
            throw std::runtime_error("boom");
        });
        // The same throwing path, but for a handler run on the window thread.
        registry.add_window<NoArgs>("obs_detect", [](CommandContext&, NoArgs) -> CommandReply {
            throw std::runtime_error("window boom");
        });
    }

    // One call: its answers (normally exactly one) and whether the name was a command.
    std::pair<bool, std::vector<Replies::Answer>> call(std::string_view name, std::string_view args) {
        // Waits for the first answer, then gives a wrong second answer 5 ms to show up, and takes
        // everything that arrived by then.
        Replies r;
        bool found = registry.dispatch(ctx, name, json::parse(args).as_object(), r.fn());
        r.wait_for(1);
        std::this_thread::sleep_for(5ms);  // room for a wrong second answer
        return {found, r.wait_for(0)};
    }

    AppState state{"https://parvel.test", "/nonexistent/settings.json"};
    test::MemorySecretStore secrets;
    test::NoOpener opener;
    test::NoWindow window;
    PlatformPorts ports{secrets, opener, window};
    CommandContext ctx{state, ports};
    CommandRegistry registry;
    // Atomic because task handlers run on runtime threads while the test thread reads the count.
    std::atomic<int> handler_runs{0};
};

// Names must match exactly in case, spaces and underscores; a name with no handler gets the same
// "Command <name> not found" rejection.
TEST_F(CommandTable, NamesMatchByteForByte) {
    const char* names[] = {"Open_link", "open_link ", " open_link", "openlink", "crop put", "cropput",
                           "CROP_PUT", "", "voice" /* a command without a handler yet */};
    for (const char* name : names) {
        auto [found, replies] = call(name, "{}");
        EXPECT_FALSE(found) << name;
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_FALSE(replies[0].resolved);
        EXPECT_EQ(replies[0].value, json::value(std::string("Command ") + name + " not found"));
    }
    EXPECT_EQ(handler_runs, 0);
}

// Refusals are plain strings, not CmdError objects; they name the first member that fails, in the
// record's order, and no handler runs.
TEST_F(CommandTable, ArgumentRefusalsArePlainTexts) {
    struct Case { const char* cmd; const char* args; const char* text; };
    const Case cases[] = {
        {"open_link", "{}",
         "invalid args `url` for command `open_link`: command open_link missing required key url"},
        {"open_link", R"({"url":5})",
         "invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string"},
        {"open_link", R"({"url":null})",
         "invalid args `url` for command `open_link`: invalid type: null, expected a string"},
        {"open_link", R"({"URL":"https://a"})",
         "invalid args `url` for command `open_link`: command open_link missing required key url"},
        // The first member that fails, in the handler's order; snake_case keys are not read.
        {"crop_put", R"({"channel_id":"c","crop":{"left":1}})",
         "invalid args `channelId` for command `crop_put`: command crop_put missing required key channelId"},
        {"crop_put", R"({"channelId":"c","crop":{"left":-1,"top":0,"right":0,"bottom":0}})",
         "invalid args `crop` for command `crop_put`: invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {"crop_put", R"({"channelId":"c","crop":[1,2,3]})",
         "invalid args `crop` for command `crop_put`: invalid length 3, expected struct Crop with 4 elements"},
        {"prefs", R"({"sound":"yes"})",
         "invalid args `sound` for command `prefs`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto [found, replies] = call(c.cmd, c.args);
        EXPECT_TRUE(found) << c.args;
        ASSERT_EQ(replies.size(), 1u) << c.args;
        EXPECT_FALSE(replies[0].resolved);
        EXPECT_EQ(replies[0].value, json::value(c.text)) << c.args;
    }
    EXPECT_EQ(handler_runs, 0);  // refused before any handler work
}

// Extra keys are ignored, and a crop may come as an array of four numbers or as an object.
TEST_F(CommandTable, ArgumentsThatReadAreHandedOver) {
    struct Case { const char* cmd; const char* args; const char* answer; };
    const Case cases[] = {
        {"open_link", R"({"url":"https://a","extra":[1,{}]})", R"("https://a")"},
        {"crop_put", R"({"channelId":"c","crop":[7,0,0,0]})", R"({"channelId":"c","left":7})"},
        {"crop_put", R"({"channelId":"c","crop":{"left":9,"top":0,"right":0,"bottom":0,"x":1}})",
         R"({"channelId":"c","left":9})"},
        // Optional arguments: missing and null alike.
        {"prefs", "{}", R"({"quality":null,"sound":null})"},
        {"prefs", R"({"quality":null,"sound":null})", R"({"quality":null,"sound":null})"},
        {"prefs", R"({"quality":"720","sound":false})", R"({"quality":"720","sound":false})"},
    };
    for (const auto& c : cases) {
        auto [found, replies] = call(c.cmd, c.args);
        ASSERT_EQ(replies.size(), 1u) << c.args;
        EXPECT_TRUE(replies[0].resolved) << c.args;
        EXPECT_EQ(json::serialize(replies[0].value), c.answer);
    }
}

// Handler failures, thrown or returned, reach the caller as rejected CmdError JSON.
TEST_F(CommandTable, FailuresArriveAsCmdErrorObjects) {
    struct Case { const char* cmd; const char* args; const char* answer; };
    const Case cases[] = {
        {"open_link", R"({"url":"bad"})", R"({"code":"denied","message":"열 수 없는 주소예요."})"},
        {"obs_status", "{}", R"({"code":"obs-setup","message":"OBS 연결 설정이 필요해요."})"},
        // A handler that throws still answers, once, with code "error".
        {"obs_add", "{}", R"({"code":"error","message":"task failed: boom"})"},
        {"obs_detect", "{}", R"({"code":"error","message":"task failed: window boom"})"},
    };
    for (const auto& c : cases) {
        auto [found, replies] = call(c.cmd, c.args);
        EXPECT_TRUE(found);
        ASSERT_EQ(replies.size(), 1u) << c.cmd;
        EXPECT_FALSE(replies[0].resolved);
        EXPECT_EQ(json::serialize(replies[0].value), c.answer);
    }
}

// Window-thread handlers run inside dispatch itself, so wait_for(0) already sees the answer.
TEST_F(CommandTable, WindowThreadCommandsAnswerInsideDispatch) {
    Replies r;
    ASSERT_TRUE(registry.dispatch(ctx, "open_link", json::object{{"url", "https://a"}}, r.fn()));
    // No waiting: the answer is already there when dispatch returns.
    auto got = r.wait_for(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].resolved);
}

// Both names share one handler; each counts itself as started and then polls for the other.
TEST_F(CommandTable, TwoTaskCommandsRunAtTheSameTime) {
    // Each handler answers true only once the other has started: run one after the other, the
    // first would give up after its limit and answer false.
    std::atomic<int> started{0};
    auto meet = [&started](CommandContext&, NoArgs) -> TaskReply {
        ++started;
        // Checks every 1 ms up to 5000 times, about 5 s, so a run in series would end with false
        // instead of hanging.
        for (int i = 0; i < 5000 && started < 2; ++i) co_await async::sleep_for(1ms);
        co_return json::value(started >= 2);
    };
    registry.add_task<NoArgs>("crops", meet);
    registry.add_task<NoArgs>("search", meet);
    Replies crops, search;
    registry.dispatch(ctx, "crops", {}, crops.fn());
    registry.dispatch(ctx, "search", {}, search.fn());
    for (auto* r : {&crops, &search}) {
        auto got = r->wait_for(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].resolved);
        EXPECT_EQ(got[0].value, json::value(true));
    }
}

// A second registration of a name throws std::logic_error whether the first was added as a task or
// as a window handler.
TEST(CommandRegistry, RefusesANameRegisteredTwice) {
    auto window = [](CommandContext&, NoArgs) -> CommandReply { return json::value(); };
    auto task = [](CommandContext&, NoArgs) -> TaskReply { co_return json::value(); };
    CommandRegistry r;
    EXPECT_FALSE(r.contains("crops"));
    r.add_task<NoArgs>("crops", task);
    EXPECT_TRUE(r.contains("crops"));
    EXPECT_THROW(r.add_task<NoArgs>("crops", task), std::logic_error);
    EXPECT_THROW(r.add_window<NoArgs>("crops", window), std::logic_error);  // on the other side too
    r.add_window<NoArgs>("open_link", window);
    // The failed registrations added nothing, so only the two distinct names are listed.
    EXPECT_EQ(r.commands().size(), 2u);
}

// The command names the page calls through pageApi (web/src/host/pageApi.ts), read from its source.
std::set<std::string> page_command_names() {
    // PARVEL_PAGE_API_FILE names the page source; the whole file is read into one string.
    std::ifstream in(PARVEL_PAGE_API_FILE);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Only the pageApi object literal is searched, up to the first line that starts with "};"; if
    // either marker is missing the set is empty and the test below fails with its message.
    const auto begin = all.find("export const pageApi = {");
    const auto end = all.find("\n};", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    const std::string block = all.substr(begin, end - begin);
    // Captures the quoted name after call<...>(; for example call<Me>('me' gives "me"; only
    // lower-case letters and underscores are matched.
    static const std::regex kCall(R"(call<[^(]*>\('([a-z_]+)')");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(block.begin(), block.end(), kCall); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

// Compared in both directions, so a page call without a handler and a handler the page never calls
// both fail; exactly three commands run on the window thread.
TEST(CommandRegistry, TheRegisteredCommandsAreExactlyThePagesThreeOnTheWindowThread) {
    const std::set<std::string> page = page_command_names();
    ASSERT_FALSE(page.empty()) << "no command calls found in " << PARVEL_PAGE_API_FILE;
    std::set<std::string> registered, window;
    for (const auto& c : registered_commands().commands()) {
        registered.insert(std::string(c.name));
        if (c.runs_on == RunsOn::WindowThread) window.insert(std::string(c.name));
    }
    for (const auto& name : page) EXPECT_TRUE(registered.contains(name)) << "the page calls " << name << ", which is not registered";
    for (const auto& name : registered) EXPECT_TRUE(page.contains(name)) << name << " is registered, but the page never calls it";
    EXPECT_EQ(window, (std::set<std::string>{"cancel_wait", "obs_detect", "open_link"}));
}

}  // namespace
}  // namespace parvel
