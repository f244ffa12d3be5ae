// The OBS requests of obs_add on an open connection, sent by three clients against the same OBS
// (the fake of the test tree, then the real OBS Studio headless), taking turns round by round:
//   parvel            the program's own OBS operations, in its waves of RequestBatch;
//   obs-websocket-js  an independent client (bench/obs_peer), one request at a time as a plain
//                     client sends them, and in the same waves with callBatch;
//   floor             a blocking single-thread client (obs_floor.hpp), both ways too.
// Each program's figure is the median over all its samples of every round. See bench/README.md.
#include "bench/obs_floor.hpp"
#include "core/async/runtime.hpp"
#include "core/obs/client.hpp"
#include "core/obs/geometry.hpp"
#include "core/obs/play_sources.hpp"
#include "core/obs/scene_changes.hpp"
#include "core/obs/scene_queries.hpp"
#include "tests/fakes/fake_obs.hpp"
#include "tests/integration/real_obs.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace parvel;
using Clock = std::chrono::steady_clock;

const std::string kBase = "https://parvel.bench";
constexpr int kRounds = 5;  // ours, the peer and the floor take turns this many times
constexpr int kPings = 200;  // GetVersion round trips per program and round

double median(std::vector<double> xs) {
    if (xs.empty()) return 0;
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

double micros_since(Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

void append(std::vector<double>& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); }

// One program's samples in microseconds, over all rounds.
struct Samples {
    std::vector<double> rtt, plain, batch;  // ours has only `batch` (its own waves)
    int plain_requests = 0, batch_requests = 0;
    bool ok = true;
};

// What every client puts into OBS.
struct Target {
    std::uint16_t port = 0;
    std::string kind;  // of the created input
    int iterations = 0;  // sequences per program, way and round
};

std::string new_source_url() { return kBase + "/play?k=bench&ch=new&q=720"; }

// --- ours -------------------------------------------------------------------------------------

// Built outside the coroutines: GCC 12 miscompiles braced lists inside them.
boost::json::object create_request(const std::string& scene, const std::string& name, const std::string& kind) {
    boost::json::object settings{{"url", new_source_url()}, {"width", 1920}, {"height", 1080}, {"reroute_audio", true}};
    return {{"sceneName", scene},
            {"inputName", name},
            {"inputKind", kind},
            {"inputSettings", settings},
            {"sceneItemEnabled", true}};
}

boost::json::object remove_request(const std::string& name) { return {{"inputName", name}}; }

// obs_add's steps in OBS as the command runs them (app/commands/obs_source_commands.cpp): the scene
// view in one batch, the own sources in three waves, the first free cell, the new input and its
// transform. Gives the name of the created input.
async::Task<obs::ObsResult<std::string>> put_into_scene(obs::ObsClient& client, std::vector<std::string> prefixes,
                                                        std::string kind, std::string name) {
    auto view = co_await obs::read_scene_view(client, true);
    if (!view) co_return view.error();
    auto sources = co_await obs::find_play_sources(client, view->scene, prefixes);
    if (!sources) co_return sources.error();
    const auto rects = obs::source_rects(std::move(*sources));
    const auto place = obs::place_new_source(view->canvas.width, view->canvas.height, rects, std::nullopt);
    std::int64_t item = 0;
    if (kind == "browser_source") {
        obs::BrowserSource browser{new_source_url(), true};
        auto created = co_await obs::create_browser_source(client, view->scene, name, browser);
        if (!created) co_return created.error();
        name = std::move(created->input_name);
        item = created->scene_item_id;
    } else {
        // Debian's OBS has no browser plugin: the same request for another kind.
        auto created = co_await client.request("CreateInput", create_request(view->scene, name, kind));
        if (!created) co_return obs::map_obs_error(created.error());
        item = created->at("sceneItemId").to_number<std::int64_t>();
    }
    auto placed = co_await obs::set_source_transform(client, view->scene, item, place.transform);
    if (!placed) co_return placed.error();
    co_return name;
}

// One obs_add sequence as the command sends it on a cached connection: the ping from the command's
// own task, then the steps on the connection's executor. Gives the created input's name.
async::Task<obs::ObsResult<std::string>> ours_once(obs::ObsClient& client, const std::vector<std::string>& prefixes,
                                                   const std::string& kind, const std::string& name) {
    if (auto ping = co_await obs::ping_obs(client); !ping) co_return ping.error();
    co_return co_await boost::asio::co_spawn(client.executor(), put_into_scene(client, prefixes, kind, name),
                                             boost::asio::use_awaitable);
}

// One round of ours on a connection of its own, opened (outside the timing) on a thread of its
// own as the program opens it. Timed inside the calling task, as the command awaits its steps.
async::Task<Samples> ours_round(Target target, int round) {
    Samples s;
    obs::ObsEndpoint endpoint{"127.0.0.1", target.port, std::nullopt};  // named: see GCC 12 note in runtime.hpp
    auto client = co_await obs::ObsClient::open(async::io_thread(), std::move(endpoint));
    if (!client) {
        s.ok = false;
        co_return s;
    }
    for (int i = 0; i < kPings; ++i) {
        const auto start = Clock::now();
        if (!co_await obs::ping_obs(*client)) s.ok = false;
        s.rtt.push_back(micros_since(start));
    }
    const auto prefixes = obs::play_url_prefixes(kBase);
    for (int i = 0; i < target.iterations; ++i) {
        const std::string name = "방송 - ours " + std::to_string(round) + "-" + std::to_string(i);
        const auto start = Clock::now();
        auto created = co_await ours_once(*client, prefixes, target.kind, name);
        const double us = micros_since(start);
        if (!created) {
            std::cerr << "parvel: obs_add failed: " << created.error() << "\n";
            s.ok = false;
            continue;
        }
        s.batch.push_back(us);
        co_await client->request("RemoveInput", remove_request(*created));
    }
    co_return s;
}

// --- the peer ---------------------------------------------------------------------------------

std::vector<double> numbers(const boost::json::value& v) {
    std::vector<double> out;
    for (const auto& x : v.as_array()) out.push_back(x.to_number<double>());
    return out;
}

Samples peer_round(const Target& target, const std::filesystem::path& peer_dir) {
    const std::string command = "node '" + (peer_dir / "peer.mjs").string() + "' " + std::to_string(target.port) +
                                " '" + kBase + "/play?' " + target.kind + " " + std::to_string(target.iterations) +
                                " " + std::to_string(kPings) + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    Samples s;
    if (!pipe) {
        s.ok = false;
        return s;
    }
    std::string out;
    char buf[4096];
    while (fgets(buf, sizeof buf, pipe.get())) out += buf;
    boost::system::error_code ec;
    const auto v = boost::json::parse(out, ec);
    if (ec || !v.is_object()) {
        std::cerr << "obs-websocket-js failed: " << out << "\n";
        s.ok = false;
        return s;
    }
    s.rtt = numbers(v.at("rttUs"));
    s.plain = numbers(v.at("plainUs"));
    s.batch = numbers(v.at("batchUs"));
    s.plain_requests = v.at("plainRequests").to_number<int>();
    s.batch_requests = v.at("batchRequests").to_number<int>();
    return s;
}

// --- the floor --------------------------------------------------------------------------------

Samples floor_round(const Target& target, int round) {
    Samples s;
    try {
        bench::FloorClient client(target.port);
        bench::AddRequest add{obs::play_url_prefixes(kBase), target.kind, new_source_url()};
        for (int i = 0; i < kPings; ++i) {
            const auto start = Clock::now();
            if (!client.call("GetVersion")) s.ok = false;
            s.rtt.push_back(micros_since(start));
        }
        for (int i = 0; i < target.iterations; ++i) {
            for (bool batched : {false, true}) {
                const std::string name = "floor " + std::to_string(round) + "-" + std::to_string(i) + (batched ? "b" : "p");
                const auto start = Clock::now();
                const int sent = batched ? bench::batched_sequence(client, add, name) : bench::plain_sequence(client, add, name);
                (batched ? s.batch : s.plain).push_back(micros_since(start));
                (batched ? s.batch_requests : s.plain_requests) = sent;
                client.call("RemoveInput", remove_request(name));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        s.ok = false;
    }
    return s;
}

// --- the turns --------------------------------------------------------------------------------

struct Result {
    Samples ours, peer, floor;
};

void merge(Samples& into, const Samples& round) {
    append(into.rtt, round.rtt);
    append(into.plain, round.plain);
    append(into.batch, round.batch);
    into.plain_requests = std::max(into.plain_requests, round.plain_requests);
    into.batch_requests = std::max(into.batch_requests, round.batch_requests);
    into.ok = into.ok && round.ok;
}

// The machine may be busy with other work: the programs take turns, so that each sees the same load.
Result take_turns(const Target& target, const std::filesystem::path& peer_dir) {
    Result r;
    for (int round = 0; round < kRounds; ++round) {
        merge(r.ours, async::block_on(ours_round(target, round)));
        merge(r.peer, peer_round(target, peer_dir));
        merge(r.floor, floor_round(target, round));
    }
    return r;
}

// How many requests and messages one obs_add sequence of ours sends, from the fake's log.
async::Task<std::pair<int, int>> count_ours(test::FakeObs* fake, Target target) {
    obs::ObsEndpoint endpoint{"127.0.0.1", target.port, std::nullopt};  // named: see GCC 12 note in runtime.hpp
    auto client = co_await obs::ObsClient::open(async::io_thread(), std::move(endpoint));
    if (!client) co_return std::pair{0, 0};
    const auto prefixes = obs::play_url_prefixes(kBase);
    fake->clear_log();
    auto created = co_await ours_once(*client, prefixes, target.kind, "방송 - counted");
    const std::pair counts{static_cast<int>(fake->requests().size()), fake->round_trips()};
    if (created) co_await client->request("RemoveInput", remove_request(*created));
    co_return counts;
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

void print_header() {
    std::printf("%-4s %3s %-30s %4s %8s %9s %9s %9s %9s\n", "obs", "N", "client", "R", "rtt us", "median ms",
                "x peer", "x floor", "x fl.wave");
}

void print_row(const char* obs_name, int n, const char* who, int requests, const std::vector<double>& rtt,
               const std::vector<double>& seq, const Result& r) {
    if (seq.empty()) {
        std::printf("%-4s %3d %-30s failed\n", obs_name, n, who);
        return;
    }
    const double m = median(seq);
    auto ratio = [m](const std::vector<double>& to) { return to.empty() ? 0.0 : m / median(to); };
    const std::string counted = requests > 0 ? std::to_string(requests) : "-";
    std::printf("%-4s %3d %-30s %4s %8.1f %9.3f %9.2f %9.2f %9.2f\n", obs_name, n, who, counted.c_str(), median(rtt),
                m / 1000, ratio(r.peer.plain), ratio(r.floor.plain), ratio(r.floor.batch));
}

void print_result(const char* obs_name, int n, const Result& r, int ours_requests) {
    print_row(obs_name, n, "parvel (its waves)", ours_requests, r.ours.rtt, r.ours.batch, r);
    print_row(obs_name, n, "obs-websocket-js one at a time", r.peer.plain_requests, r.peer.rtt, r.peer.plain, r);
    print_row(obs_name, n, "floor one at a time", r.floor.plain_requests, r.floor.rtt, r.floor.plain, r);
    print_row(obs_name, n, "obs-websocket-js batched", r.peer.batch_requests, r.peer.rtt, r.peer.batch, r);
    print_row(obs_name, n, "floor batched", r.floor.batch_requests, r.floor.rtt, r.floor.batch, r);
    if (!r.ours.ok || !r.peer.ok || !r.floor.ok)
        std::printf("%-4s %3d (some runs failed: parvel %s, peer %s, floor %s)\n", obs_name, n, r.ours.ok ? "ok" : "no",
                    r.peer.ok ? "ok" : "no", r.floor.ok ? "ok" : "no");
    // The three must send the same requests, or the comparison is void.
    if (r.peer.plain_requests != r.floor.plain_requests || r.peer.batch_requests != r.floor.batch_requests ||
        (ours_requests > 0 && ours_requests != r.floor.batch_requests))
        std::printf("%-4s %3d WARNING: the clients sent different requests (parvel %d, peer %d/%d, floor %d/%d)\n",
                    obs_name, n, ours_requests, r.peer.plain_requests, r.peer.batch_requests, r.floor.plain_requests,
                    r.floor.batch_requests);
}

double ratio_of_medians(const std::vector<double>& a, const std::vector<double>& b) {
    return a.empty() || b.empty() ? 0 : median(a) / median(b);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path peer_dir = argc > 1 ? argv[1] : "bench/obs_peer";
    const bool with_real = std::getenv("DISPLAY") != nullptr;
    const std::vector<int> counts{0, 20, 100};

    std::printf("obs_add's OBS requests on an open connection, %d rounds of turns (parvel, obs-websocket-js, floor);\n"
                "each figure is the median over all samples of all rounds. R = requests per sequence;\n"
                "rtt = median GetVersion round trip of that client; x peer / x floor = this median over the\n"
                "one-at-a-time median of obs-websocket-js / the floor; x fl.wave = over the floor's batched median.\n\n",
                kRounds);
    print_header();

    std::map<int, Result> fake_results;
    for (int n : counts) {
        test::FakeObs fake;
        for (const auto& s : own_sources(n)) {
            fake.add_input("장면", s.name, "browser_source", {{"url", s.url}, {"width", 1920}, {"height", 1080}},
                           {{"positionX", s.x}, {"positionY", s.y}, {"scaleX", 0.25}, {"scaleY", 0.25}});
        }
        const Target target{fake.port(), "browser_source", 20};
        const auto [ours_requests, ours_messages] = async::block_on(count_ours(&fake, target));
        const Result r = take_turns(target, peer_dir);
        print_result("fake", n, r, ours_requests);
        std::printf("fake %3d parvel sends %d requests in %d messages per sequence (the fake's log)\n", n,
                    ours_requests, ours_messages);
        fake_results[n] = r;
    }

    std::printf("\n");
    for (int n : counts) {
        const auto& r = fake_results[n];
        std::printf("obs_add sequence ours/peer N=%d: %.2f\n", n, ratio_of_medians(r.ours.batch, r.peer.plain));
    }
    std::printf("obs_add sequence ours/floor N=20: %.2f\n",
                ratio_of_medians(fake_results[20].ours.batch, fake_results[20].floor.plain));
    std::printf("(goals: N=20 ours/peer <= 0.5 and ours/floor <= 1.5; N=100 ours/peer below N=20's)\n");
    std::printf("Against the same waves sent as RequestBatch by the others, for comparison:\n");
    for (int n : counts) {
        const auto& r = fake_results[n];
        std::printf("  batched N=%d: ours/peer-batched %.2f, ours/floor-batched %.2f, over the floor's waves %+.3f ms\n",
                    n, ratio_of_medians(r.ours.batch, r.peer.batch), ratio_of_medians(r.ours.batch, r.floor.batch),
                    (median(r.ours.batch) - median(r.floor.batch)) / 1000);
    }

    if (!with_real) {
        std::printf("\n(no DISPLAY: the real OBS rows need an X server, e.g. xvfb-run)\n");
        async::stop_runtime();
        return 0;
    }
    std::printf("\nThe real OBS Studio (headless, N browser sources preloaded; the created input is a colour source)\n");
    print_header();
    for (int n : counts) {
        test::RealObsOptions options;
        options.sources = own_sources(n);
        test::RealObs real(options);
        if (!real.started()) {
            std::printf("real %3d OBS did not start\n%s\n", n, real.log().c_str());
            continue;
        }
        // Fewer sequences: CreateInput alone keeps OBS busy for tens of milliseconds.
        const Target target{real.port(), "color_source_v3", 8};
        print_result("real", n, take_turns(target, peer_dir), 0);
    }
    async::stop_runtime();
    return 0;
}
