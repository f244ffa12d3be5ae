// obs_add end to end through the command table against the fake OBS, with 0, 20 and 100 of the
// program's own sources already in the scene: one cold call (the connection is opened), then warm
// calls on the cached connection. The floor is a blocking single-thread client (obs_floor.hpp) on
// the same fake, sending the same requests in the same waves, and one at a time as a plain client
// does; the two take turns round by round.
//
// So that every call is the same call, CreateInput is answered with an existing non-browser item
// instead of a new input: the scene keeps its N own sources and no name is ever taken.
#include "app/settings.hpp"
#include "bench/obs_floor.hpp"
#include "core/async/runtime.hpp"
#include "core/obs/play_sources.hpp"
#include "tests/fakes/command_harness.hpp"
#include "tests/fakes/fake_obs.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace parvel;
using Clock = std::chrono::steady_clock;
using test::FakeObs;

constexpr int kRounds = 5;
constexpr int kPings = 200;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The median time of writing the settings file whole, as obs_add does when the quality or the
// sound changed.
double settings_write_ms(const std::filesystem::path& path) {
    Settings s;
    s.quality = "720";
    s.sound = true;
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Clock::now();
        (void)save_settings(s, path);
        times.push_back(ms_since(t0));
    }
    return quantile(times, 0.5);
}

struct Floor {
    std::vector<double> rtt, plain, batch;  // milliseconds
    int batch_requests = 0, batch_messages = 0;
    bool ok = true;
};

// One round of the floor on a connection of its own: pings, then plain and batched sequences in turn.
void floor_round(std::uint16_t port, const bench::AddRequest& add, int sequences, Floor& f) {
    try {
        bench::FloorClient client(port);
        for (int i = 0; i < kPings; ++i) {
            const auto t0 = Clock::now();
            if (!client.call("GetVersion")) f.ok = false;
            f.rtt.push_back(ms_since(t0));
        }
        for (int i = 0; i < sequences; ++i) {
            auto t0 = Clock::now();
            bench::plain_sequence(client, add, "방송 - Bench");
            f.plain.push_back(ms_since(t0));
            t0 = Clock::now();
            bench::batched_sequence(client, add, "방송 - Bench");
            f.batch.push_back(ms_since(t0));
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        f.ok = false;
    }
}

struct Row {
    int sources = 0;
    int requests = 0, messages = 0;  // per warm call, from the fake's log
    double cold = 0;
    std::vector<double> warm;
    Floor floor;
    int failures = 0;
};

Row measure(int own_sources, int warm_calls) {
    FakeObs obs;
    test::CommandHarness h;
    h.sign_in("bench-key");
    h.write_settings_file(R"({"obs":{"mode":"remote","host":"127.0.0.1","port":)" + std::to_string(obs.port()) + "}}");
    h.reset_state();

    for (int i = 0; i < own_sources; ++i) {
        const double x = 1440 - 480 * (i % 4), y = 810 - 270 * ((i / 4) % 4);
        obs.add_input("장면", "방송 - " + std::to_string(i), "browser_source",
                      {{"url", h.server.base_url() + "/play?k=bench-key&ch=c" + std::to_string(i) + "&q=720"},
                       {"width", 1920},
                       {"height", 1080}},
                      {{"positionX", x}, {"positionY", y}, {"scaleX", 0.25}, {"scaleY", 0.25}});
    }
    const auto target = obs.add_input("장면", "target", "color_source_v3", {});
    FakeObs::Fault same_item;
    same_item.kind = FakeObs::Fault::Kind::Reshape;
    same_item.data = {{"sceneItemId", target}};
    obs.add_fault("CreateInput", same_item);

    const std::string args = R"({"channelId":"bench","channelName":"Bench","quality":"720","sound":true,"crop":null})";
    Row row;
    row.sources = own_sources;
    auto call = [&] {
        const auto t0 = Clock::now();
        const auto a = h.call("obs_add", args);
        const double t = ms_since(t0);
        if (!a.resolved) {
            ++row.failures;
            std::fprintf(stderr, "obs_add failed: %s\n", a.text().c_str());
        }
        return t;
    };
    row.cold = call();

    // The floor's requests: the program's play-URL prefixes and the same new source.
    const bench::AddRequest add{obs::play_url_prefixes(h.server.base_url()), "browser_source",
                                h.server.base_url() + "/play?k=bench-key&ch=bench&q=720&sound=1"};
    {
        bench::FloorClient client(obs.port());
        obs.clear_log();
        row.floor.batch_requests = bench::batched_sequence(client, add, "방송 - Bench");
        row.floor.batch_messages = obs.round_trips();
    }

    const int per_round = std::max(1, warm_calls / kRounds);
    for (int round = 0; round < kRounds; ++round) {
        obs.clear_log();
        for (int i = 0; i < per_round; ++i) row.warm.push_back(call());
        row.requests = static_cast<int>(obs.requests().size()) / per_round;
        row.messages = obs.round_trips() / per_round;
        floor_round(obs.port(), add, per_round, row.floor);
    }
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    int warm_calls = 100;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--calls") warm_calls = std::max(kRounds, std::stoi(argv[i + 1]));
    // obs_add writes the settings file, flushed to disk, when the quality or the sound changed: only
    // the cold call here. It is timed on its own, on the disk, and the harness keeps its files in
    // memory (/dev/shm) so the cold call does not depend on the disk either.
    const auto disk_dir = std::filesystem::temp_directory_path() / ("parvel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(disk_dir);
    const double file_ms = settings_write_ms(disk_dir / "settings.json");
    std::filesystem::remove_all(disk_dir);
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);

    std::printf("obs_add through the command table, fake OBS on 127.0.0.1, %d warm calls each in %d rounds taking\n"
                "turns with the floor client; medians over all rounds\n\n",
                warm_calls, kRounds);
    std::printf("%7s %4s %4s %7s %9s %9s %8s %8s %8s %9s %9s %5s\n", "sources", "R", "msgs", "fl.rtt", "fl.wave",
                "fl.plain", "cold ms", "p50 ms", "p99 ms", "over ms", "over/R us", "goal");
    std::vector<Row> rows;
    for (int n : {0, 20, 100}) {
        const Row r = measure(n, warm_calls);
        const double p50 = quantile(r.warm, 0.5);
        const double waves = quantile(r.floor.batch, 0.5);
        const double over = p50 - waves;
        const double per_request = r.requests ? over * 1000 / r.requests : 0;
        std::printf("%7d %4d %4d %7.1f %9.3f %9.3f %8.2f %8.3f %8.3f %9.3f %9.1f %5s\n", r.sources, r.requests,
                    r.messages, quantile(r.floor.rtt, 0.5) * 1000, waves, quantile(r.floor.plain, 0.5), r.cold, p50,
                    quantile(r.warm, 0.99), over, per_request, over <= 5 && per_request <= 100 ? "yes" : "no");
        if (r.requests != r.floor.batch_requests || r.messages != r.floor.batch_messages)
            std::printf("%7d WARNING: the floor's waves (%d requests, %d messages) are not obs_add's\n", r.sources,
                        r.floor.batch_requests, r.floor.batch_messages);
        if (r.failures > 0 || !r.floor.ok)
            std::printf("%7d WARNING: %d calls failed%s\n", r.sources, r.failures, r.floor.ok ? "" : ", the floor failed");
        rows.push_back(r);
    }
    std::printf("\nR and msgs: requests and messages (RequestBatch counts once) per warm call, from the fake's log.\n"
                "fl.rtt: the floor client's median GetVersion round trip (us). fl.wave: the floor sending obs_add's\n"
                "requests in obs_add's waves; fl.plain: the floor sending them one at a time (ms).\n"
                "over = p50 - fl.wave: what the command adds to the least any client pays for the same messages.\n"
                "Goal: at most 5 ms per call and 100 us per request.\n\n");
    for (const auto& r : rows)
        std::printf("obs_add command p50/floor N=%d: %.2f against one at a time, %.2f against the same waves\n", r.sources,
                    quantile(r.warm, 0.5) / quantile(r.floor.plain, 0.5), quantile(r.warm, 0.5) / quantile(r.floor.batch, 0.5));
    std::printf("\nWriting settings.json whole and flushed to disk, as obs_add does when quality or sound changed: "
                "%.2f ms (median of 50).\n",
                file_ms);
    async::stop_runtime();
    return 0;
}
