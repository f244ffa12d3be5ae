// The OBS request sequence of putting a channel into OBS (status questions, item list, settings,
// transform and visibility of N own sources, create, transform), timed against the fake OBS and the
// real OBS Studio, next to R x the GetVersion round trip measured in the same run, and next to the
// same sequence sent by an independent client (obs-websocket-js). See bench/README.md.
#include "core/async/runtime.hpp"
#include "core/obs/client.hpp"
#include "core/obs/geometry.hpp"
#include "core/obs/play_sources.hpp"
#include "core/obs/scene_queries.hpp"
#include "tests/fakes/fake_obs.hpp"
#include "tests/integration/real_obs.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace parvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kBase = "https://parvel.bench";
constexpr int kIterations = 60;
constexpr int kPings = 400;
constexpr int kRounds = 3;  // ours and the peer take turns; the best median of each counts

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

double micros_since(Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

struct Timing {
    double rtt_us = 0;       // median GetVersion round trip
    double sequence_us = 0;  // median sequence
    double create_us = 0;    // median of CreateInput + SetSceneItemTransform within it (ours only)
    bool ok = true;
};

// Built outside the coroutine: GCC 12 miscompiles initializer lists inside coroutines.
boost::json::object create_request(const std::string& scene, const std::string& name, const std::string& kind,
                                   const std::string& prefix) {
    boost::json::object settings{
        {"url", prefix + "k=bench&ch=own&q=720"}, {"width", 1920}, {"height", 1080}, {"reroute_audio", false}};
    return {{"sceneName", scene},
            {"inputName", name},
            {"inputKind", kind},
            {"inputSettings", settings},
            {"sceneItemEnabled", true}};
}

boost::json::object remove_request(const std::string& name) { return {{"inputName", name}}; }

boost::json::object transform_request(const std::string& scene, const boost::json::value& item_id,
                                      const obs::SourceTransform& t) {
    boost::json::object transform{{"positionX", static_cast<float>(t.x)},
                                  {"positionY", static_cast<float>(t.y)},
                                  {"scaleX", static_cast<float>(t.scale)},
                                  {"scaleY", static_cast<float>(t.scale)},
                                  {"alignment", 5}};
    return {{"sceneName", scene}, {"sceneItemId", item_id}, {"sceneItemTransform", transform}};
}

// One run of the sequence with the program's own operations; false on any failure.
async::Task<bool> sequence(obs::ObsClient& client, const std::vector<std::string>& prefixes, const std::string& kind,
                           const std::string& name, double& create_us) {
    if (!co_await obs::ping_obs(client)) co_return false;
    auto scene = co_await obs::target_scene(client);
    if (!scene) co_return false;
    auto canvas = co_await obs::read_video_settings(client);
    if (!canvas) co_return false;
    auto sources = co_await obs::find_play_sources(client, *scene, prefixes);
    if (!sources) co_return false;
    const auto rects = obs::source_rects(std::move(*sources));
    const auto place = obs::place_new_source(canvas->width, canvas->height, rects, std::nullopt);

    const auto create_start = Clock::now();
    auto created = co_await client.request("CreateInput", create_request(*scene, name, kind, prefixes.front()));
    if (!created) co_return false;
    auto set = co_await client.request("SetSceneItemTransform",
                                       transform_request(*scene, created->at("sceneItemId"), place.transform));
    create_us = micros_since(create_start);
    co_return set.has_value();
}

// Timed inside one coroutine, as the peer times inside its own event loop.
async::Task<Timing> measure_ours(std::uint16_t port, std::string kind) {
    Timing t;
    obs::ObsEndpoint endpoint{"127.0.0.1", port, std::nullopt};  // named: see GCC 12 note in runtime.hpp
    auto client = co_await obs::ObsClient::open(async::new_strand(), std::move(endpoint));
    if (!client) co_return Timing{0, 0, 0, false};
    std::vector<double> rtts;
    for (int i = 0; i < kPings; ++i) {
        const auto start = Clock::now();
        auto reply = co_await client->request("GetVersion");
        if (!reply) co_return Timing{0, 0, 0, false};
        rtts.push_back(micros_since(start));
    }
    const auto prefixes = obs::play_url_prefixes(kBase);
    std::vector<double> times, creates;
    for (int i = 0; i < kIterations; ++i) {
        const std::string name = "own-" + std::to_string(i);
        double create_us = 0;
        const auto start = Clock::now();
        const bool done = co_await sequence(*client, prefixes, kind, name, create_us);
        t.ok = t.ok && done;
        times.push_back(micros_since(start));
        creates.push_back(create_us);
        co_await client->request("RemoveInput", remove_request(name));
    }
    t.rtt_us = median(rtts);
    t.sequence_us = median(times);
    t.create_us = median(creates);
    co_return t;
}

Timing measure_peer(std::uint16_t port, const std::string& kind, const std::filesystem::path& peer_dir) {
    const std::string command = "node '" + (peer_dir / "peer.mjs").string() + "' " + std::to_string(port) +
                                " '장면' '" + kBase + "/play?' " + kind + " " + std::to_string(kIterations) + " " +
                                std::to_string(kPings) + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {0, 0, 0, false};
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe.get())) out += buf;
    boost::system::error_code ec;
    const auto v = boost::json::parse(out, ec);
    if (ec || !v.is_object()) {
        std::cerr << "peer failed: " << out << "\n";
        return {0, 0, 0, false};
    }
    return {v.at("rttUs").to_number<double>(), v.at("sequenceUs").to_number<double>(), 0, true};
}

Timing better(const Timing& a, const Timing& b) {
    if (!a.ok) return b;
    if (!b.ok) return a;
    Timing t = a.sequence_us <= b.sequence_us ? a : b;
    t.rtt_us = std::min(a.rtt_us, b.rtt_us);
    return t;
}

// The machine may be busy with other work: ours and the peer take turns, and each keeps its best round.
std::pair<Timing, Timing> best_of_rounds(std::uint16_t port, const std::string& kind,
                                         const std::filesystem::path& peer_dir) {
    Timing ours{0, 0, 0, false}, peer{0, 0, 0, false};
    for (int round = 0; round < kRounds; ++round) {
        ours = better(ours, async::block_on(measure_ours(port, kind)));
        peer = better(peer, measure_peer(port, kind, peer_dir));
    }
    return {ours, peer};
}

std::vector<test::PreloadedSource> own_sources(int n) {
    std::vector<test::PreloadedSource> sources;
    for (int i = 0; i < n; ++i) {
        const double x = 1440 - (i % 4) * 480.0, y = 810 - (i / 4 % 4) * 270.0;
        sources.push_back({"방송 - " + std::to_string(i), kBase + "/play?k=key&ch=c" + std::to_string(i) + "&q=720", x,
                           y, 0.25, 5, 0, 0, 0, 0, true, 1920, 1080});
    }
    return sources;
}

void print_row(const char* target, int n, const char* who, const Timing& t, const Timing* peer = nullptr) {
    const int r = 7 + 3 * n;
    if (!t.ok) {
        std::printf("%-5s %3d %-17s %4d  %s\n", target, n, who, r, "failed");
        return;
    }
    const double overhead_us = t.sequence_us - r * t.rtt_us;
    const double per_request = overhead_us / r;
    std::printf("%-5s %3d %-17s %4d %9.1f %10.3f %10.3f %10.3f %9.1f  %-4s", target, n, who, r, t.rtt_us,
                t.sequence_us / 1000, r * t.rtt_us / 1000, overhead_us / 1000, per_request,
                overhead_us <= 5000 && per_request <= 100 ? "yes" : "no");
    if (peer) {
        // Without CreateInput and SetSceneItemTransform, which OBS itself takes long to carry out.
        const double rest_us = (t.sequence_us - t.create_us) - (r - 2) * t.rtt_us;
        std::printf(" %9.3f %9.3f %8.1f %+9.3f", t.create_us / 1000, rest_us / 1000, rest_us / (r - 2),
                    (t.sequence_us - peer->sequence_us) / 1000);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path peer_dir = argc > 1 ? argv[1] : "bench/obs_peer";
    const bool with_real = std::getenv("DISPLAY") != nullptr;

    std::printf("obs_add request sequence, median of %d runs (best of %d rounds); rtt = median of %d GetVersion "
                "round trips\n",
                kIterations, kRounds, kPings);
    std::printf("goal: overhead <= 5 ms per sequence and <= 100 us per request; ours no slower than the peer\n\n");
    std::printf("%-5s %3s %-17s %4s %9s %10s %10s %10s %9s  %-4s %9s %9s %8s %9s\n", "obs", "N", "client", "R", "rtt us",
                "seq ms", "R*rtt ms", "over ms", "over/req", "goal", "create ms", "rest over", "rest/req", "vs peer");

    for (int n : {0, 3, 20}) {
        test::FakeObs fake;
        for (const auto& s : own_sources(n)) {
            fake.add_input("장면", s.name, "browser_source",
                           {{"url", s.url}, {"width", 1920}, {"height", 1080}},
                           {{"positionX", s.x}, {"positionY", s.y}, {"scaleX", 0.25}, {"scaleY", 0.25}});
        }
        const auto [ours, peer] = best_of_rounds(fake.port(), "browser_source", peer_dir);
        print_row("fake", n, "parvel", ours, &peer);
        print_row("fake", n, "obs-websocket-js", peer);
    }
    if (!with_real) {
        std::printf("\n(no DISPLAY: the real OBS rows need an X server, e.g. xvfb-run)\n");
        return 0;
    }
    for (int n : {0, 3, 20}) {
        test::RealObsOptions options;
        options.sources = own_sources(n);
        test::RealObs real(options);
        if (!real.started()) {
            std::printf("real  %3d OBS did not start\n%s\n", n, real.log().c_str());
            continue;
        }
        // Debian's OBS has no browser plugin: the created input is a colour source instead.
        const auto [ours, peer] = best_of_rounds(real.port(), "color_source_v3", peer_dir);
        print_row("real", n, "parvel", ours, &peer);
        print_row("real", n, "obs-websocket-js", peer);
    }
    return 0;
}
