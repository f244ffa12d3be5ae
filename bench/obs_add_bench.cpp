// obs_add end to end through the command table against the fake OBS, with 0, 3 and 20 of the
// program's own sources already in the scene: one cold call (the connection is opened), then 100
// calls on the warm connection. Each is set against R x the GetVersion round trip measured in the
// same run, R being the number of requests a warm obs_add sends (7 + 3 per own source).
//
// So that every call is the same call, CreateInput is answered with an existing non-browser item
// instead of a new input: the scene keeps its N own sources and no name is ever taken.
#include "app/settings.hpp"
#include "core/async/runtime.hpp"
#include "core/obs/client.hpp"
#include "tests/fakes/command_harness.hpp"
#include "tests/fakes/fake_obs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace parvel;
using Clock = std::chrono::steady_clock;
using test::FakeObs;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The median GetVersion round trip over a connection of its own, in milliseconds, timed inside one
// task as the command's own requests are.
async::Task<std::vector<double>> round_trips(obs::ObsEndpoint endpoint) {
    std::vector<double> times;
    auto client = co_await obs::ObsClient::open(async::new_strand(), std::move(endpoint));
    if (!client) co_return times;
    for (int i = 0; i < 300; ++i) {
        const auto t0 = Clock::now();
        auto r = co_await client->request("GetVersion");
        if (!r) break;
        times.push_back(ms_since(t0));
    }
    co_return times;
}

double round_trip_ms(const FakeObs& obs) {
    // Built outside the task: GCC 12 miscompiles braced lists inside coroutines.
    obs::ObsEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = obs.port();
    const auto times = async::block_on(round_trips(std::move(endpoint)));
    return times.empty() ? 0 : quantile(times, 0.5);
}

// The median time of writing the settings file whole, as obs_add does for the preferences.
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

struct Row {
    int sources;
    int requests;
    double rtt, cold, p50, p99;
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
    auto call = [&] {
        const auto t0 = Clock::now();
        const auto a = h.call("obs_add", args);
        const double t = ms_since(t0);
        if (!a.resolved) std::fprintf(stderr, "obs_add failed: %s\n", a.text().c_str());
        return t;
    };

    Row row{own_sources, 7 + 3 * own_sources, 0, 0, 0, 0};
    row.cold = call();
    obs.clear_log();
    std::vector<double> warm;
    for (int i = 0; i < warm_calls; ++i) warm.push_back(call());
    const auto per_call = obs.requests().size() / static_cast<std::size_t>(warm_calls);
    if (per_call != static_cast<std::size_t>(row.requests))
        std::fprintf(stderr, "N=%d: %zu requests per call, expected %d\n", own_sources, per_call, row.requests);
    row.p50 = quantile(warm, 0.5);
    row.p99 = quantile(warm, 0.99);
    row.rtt = round_trip_ms(obs);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    int warm_calls = 100;
    // The settings file obs_add writes on every call is flushed to disk, which costs more than all of
    // OBS's round trips on some disks: it is timed on its own, on the disk, and the calls write it
    // to memory (/dev/shm) so the table shows what the command itself adds.
    const auto disk_dir = std::filesystem::temp_directory_path() / ("parvel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(disk_dir);
    const double file_ms = settings_write_ms(disk_dir / "settings.json");
    std::filesystem::remove_all(disk_dir);
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--calls") warm_calls = std::max(1, std::stoi(argv[i + 1]));

    std::printf("obs_add through the command table, fake OBS on 127.0.0.1, %d warm calls each\n\n", warm_calls);
    std::printf("%8s %4s %8s %8s %8s %8s %9s %12s %12s\n", "sources", "R", "rtt us", "cold ms", "p50 ms", "p99 ms",
                "R*rtt ms", "over/seq ms", "over/req us");
    for (int n : {0, 3, 20}) {
        const Row r = measure(n, warm_calls);
        const double floor = r.requests * r.rtt;
        const double over = r.p50 - floor;
        std::printf("%8d %4d %8.1f %8.2f %8.2f %8.2f %9.2f %12.2f %12.1f\n", r.sources, r.requests, r.rtt * 1000, r.cold,
                    r.p50, r.p99, floor, over, over * 1000 / r.requests);
    }
    std::printf("\nover = p50 - R x rtt: what the command adds to OBS's own round trips (settings file in %s).\n"
                "Goal: at most 5 ms per sequence and 100 us per request.\n"
                "Writing settings.json whole and flushed to disk, as every obs_add does first: %.2f ms (median of 50).\n",
                std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "the temporary folder", file_ms);
    async::stop_runtime();
    return 0;
}
