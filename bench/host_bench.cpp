// The host against its floor (a bare GTK + WebKitGTK program showing the same page from a custom
// scheme): cold start, bridge round trips, memory, size. Prints one table.
//   host_bench [--runs N] [--command NAME]     (run under a display; see bench/README.md)
#include "tests/gui/process.hpp"
#include "tests/gui/webdriver.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace parvel::test;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

struct Subject {
    std::string name;
    std::string binary;
    std::string call_js;  // an expression that makes one no-op round trip and returns a promise
};

std::map<std::string, std::optional<std::string>> env_for(const std::string& dir) {
    std::filesystem::create_directories(dir + "/home");
    return {{"HOME", dir + "/home"}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt}, {"PARVEL_REPORT_LOAD", "1"},
            {"PARVEL_TEST_INSTANCE", "bench" + std::to_string(getpid())}};
}

// Milliseconds from exec to the first load-finished of the page.
double cold_start(const Subject& s, const std::string& dir, std::optional<std::pair<double, double>>* memory = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    Process p({s.binary}, env_for(dir), dir);
    const std::string out = dir + "/proc" + std::to_string(getpid());
    double ms = -1;
    while (std::chrono::steady_clock::now() - t0 < 30s) {
        // The process writes "loaded" to its stdout file; look for it.
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".out" && read_file(e.path()).find("loaded") != std::string::npos)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms >= 0) break;
        std::this_thread::sleep_for(500us);
    }
    if (memory && ms >= 0) {
        std::this_thread::sleep_for(2s);  // idle after load
        std::ifstream in("/proc/" + std::to_string(p.pid()) + "/smaps_rollup");
        std::string key;
        double rss = 0, pss = 0, kb;
        while (in >> key) {
            if (key == "Rss:" && in >> kb) rss = kb / 1024;
            else if (key == "Pss:" && in >> kb) pss = kb / 1024;
        }
        *memory = std::make_pair(rss, pss);
    }
    p.terminate();
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) std::filesystem::remove(e.path());
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Bridge {
    double p50 = -1, p99 = -1, mean = -1, concurrent = -1;
};

Bridge bridge(const Subject& s, const std::string& dir) {
    WebDriver wd(s.binary, env_for(dir), dir);
    wd.post("/timeouts", {{"script", 300000}});
    eventually([&] { return wd.eval("return document.readyState === 'complete'") == json::value(true); });
    const std::string script = R"JS(
        const call = () => )JS" + s.call_js + R"JS(;
        (async () => {
          for (let i = 0; i < 200; ++i) await call();  // warm up
          // The page's clock ticks in whole milliseconds: time batches of 50 calls and take each
          // batch's mean per call as one sample.
          const samples = [];
          const t0 = performance.now();
          for (let b = 0; b < 200; ++b) {
            const t = performance.now();
            for (let i = 0; i < 50; ++i) await call();
            samples.push((performance.now() - t) / 50);
          }
          const mean = (performance.now() - t0) / 10000;
          samples.sort((a, b) => a - b);
          const t = performance.now();
          await Promise.all(Array.from({length: 1000}, call));
          const concurrent = performance.now() - t;
          done({p50: samples[100], p99: samples[198], mean, concurrent});
        })().catch(e => done({error: String(e)}));
    )JS";
    const auto v = wd.run(script);
    if (!v.is_object() || !v.as_object().contains("p50")) {
        std::cerr << s.name << ": " << json::serialize(v) << "\n";
        return {};
    }
    return {v.at("p50").to_number<double>(), v.at("p99").to_number<double>(), v.at("mean").to_number<double>(),
            v.at("concurrent").to_number<double>()};
}

std::uintmax_t stripped_size(const std::string& binary, const std::string& dir) {
    const std::string out = dir + "/stripped";
    if (std::system(("strip -o '" + out + "' '" + binary + "'").c_str()) != 0) return 0;
    const auto size = std::filesystem::file_size(out);
    std::filesystem::remove(out);
    return size;
}

std::string fmt(double v, int prec = 2) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(prec);
    s << v;
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 11;
    std::string command = "cancel_wait";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--command") command = argv[i + 1];
    }
    if (!std::getenv("DISPLAY")) {
        std::cerr << "host_bench needs a display: see bench/README.md\n";
        return 2;
    }
    const Subject parvel{"parvel", PARVEL_PROGRAM,
                         "window.__PARVEL_HOST__.invoke(" + json::serialize(json::string(command)) + ", {}).catch(() => null)"};
    const Subject floor{"floor", PARVEL_FLOOR_PROGRAM, "window.webkit.messageHandlers.floor.postMessage('{}')"};
    const std::string dir = make_temp_dir("bench");

    std::vector<double> start_parvel, start_floor;
    for (int i = 0; i < runs; ++i) {  // side by side, alternating
        start_parvel.push_back(cold_start(parvel, dir));
        start_floor.push_back(cold_start(floor, dir));
    }
    std::optional<std::pair<double, double>> mem_parvel, mem_floor;
    cold_start(parvel, dir, &mem_parvel);
    cold_start(floor, dir, &mem_floor);
    const Bridge b_parvel = bridge(parvel, dir);
    const Bridge b_floor = bridge(floor, dir);
    const auto size = stripped_size(PARVEL_PROGRAM, dir);

    const double sp = median(start_parvel), sf = median(start_floor);
    std::cout << "\n| measure | parvel | floor | parvel vs floor | goal |\n|---|---|---|---|---|\n";
    std::cout << "| cold start to first load-finished, median of " << runs << " (ms) | " << fmt(sp, 1) << " | "
              << fmt(sf, 1) << " | x" << fmt(sp / sf) << " | <= x1.10 |\n";
    std::cout << "| bridge round trip mean, 10,000 sequential (ms) | " << fmt(b_parvel.mean, 3) << " | "
              << fmt(b_floor.mean, 3) << " | x" << fmt(b_parvel.mean / b_floor.mean) << " | |\n";
    std::cout << "| bridge round trip p50 (ms) | " << fmt(b_parvel.p50, 3) << " | "
              << fmt(b_floor.p50, 3) << " | x" << fmt(b_parvel.p50 / b_floor.p50) << " | <= x1.15 |\n";
    std::cout << "| bridge round trip p99 (ms) | " << fmt(b_parvel.p99, 3) << " | " << fmt(b_floor.p99, 3) << " | x"
              << fmt(b_parvel.p99 / b_floor.p99) << " | |\n";
    std::cout << "| 1,000 concurrent calls, total (ms) | " << fmt(b_parvel.concurrent, 1) << " | "
              << fmt(b_floor.concurrent, 1) << " | | < 60 |\n";
    if (mem_parvel && mem_floor) {
        std::cout << "| resident set at idle after load (MB) | " << fmt(mem_parvel->first, 1) << " | "
                  << fmt(mem_floor->first, 1) << " | +" << fmt(mem_parvel->first - mem_floor->first, 1) << " | <= +15 |\n";
        std::cout << "| proportional set at idle after load (MB) | " << fmt(mem_parvel->second, 1) << " | "
                  << fmt(mem_floor->second, 1) << " | +" << fmt(mem_parvel->second - mem_floor->second, 1)
                  << " | <= +15 |\n";
    }
    std::cout << "| stripped executable with the embedded page (bytes) | " << size << " | | | |\n";
    std::cout << "\nno-op command: " << command << ". Round-trip percentiles are over the per-call means of 200 "
                 "batches of 50 calls (the page's clock ticks in whole milliseconds). Memory: the program's own "
                 "process only, web processes not counted.\n";
    return 0;
}
