// The host against its floor (a bare GTK + WebKitGTK program showing the same page from a custom
// scheme): cold start, bridge round trips, memory, size. Prints one table.
//   host_bench [--runs N] [--bridge-runs N] [--command NAME]     (run under a display; see bench/README.md)
#include "tests/gui/process.hpp"
#include "tests/gui/webdriver.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace parvel::test;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

// One program under measurement: `name` labels its table column and error lines, `binary` is what
// Process and WebDriver start, and `call_js` is spliced into the bridge script as the body of
// `call`.
struct Subject {
    std::string name;
    std::string binary;
    std::string call_js;  // an expression that makes one no-op round trip and returns a promise
};

// Every start gets HOME inside its own run folder, the XDG directories mapped to nullopt instead
// of a path, PARVEL_REPORT_LOAD so that the program prints the "loaded" line cold_start polls for,
// and an instance name made distinct per bench process by its pid.
std::map<std::string, std::optional<std::string>> env_for(const std::string& dir) {
    return {{"HOME", dir + "/home"}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt}, {"PARVEL_REPORT_LOAD", "1"},
            {"PARVEL_TEST_INSTANCE", "bench" + std::to_string(getpid())}};
}

// A folder of its own for one program start: a new, empty HOME (so no start finds the caches or
// settings of the one before) and the process's output files; removed with everything in it.
class RunDir {
public:
    // The shared counter gives each RunDir of this process its own folder under the same root
    // (run-1, run-2, ...); create_directories also creates the run folder itself.
    explicit RunDir(const std::string& root) : path_(root + "/run-" + std::to_string(++count_)) {
        std::filesystem::create_directories(path_ + "/home");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~RunDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Copies are deleted because each copy would remove the same folder when destroyed.
    RunDir(const RunDir&) = delete;
    RunDir& operator=(const RunDir&) = delete;
    const std::string& path() const { return path_; }

private:
    // Shared by every RunDir and never reset, so folder names never repeat within one bench run.
    static inline int count_ = 0;
    std::string path_;
};

// Milliseconds from exec to the first load-finished of the page, in a fresh HOME.
double cold_start(const Subject& s, const std::string& root, std::optional<std::pair<double, double>>* memory = nullptr) {
    // Declared before the Process, so it is destroyed after it: the folder is removed only once
    // the program is gone.
    const RunDir run(root);
    const std::string dir = run.path();
    // The clock starts before the Process is built, so exec and process setup count towards the
    // start time.
    const auto t0 = std::chrono::steady_clock::now();
    Process p({s.binary}, env_for(dir), dir);
    // Stays -1 when no "loaded" appears within 30 seconds, and is returned as is.
    double ms = -1;
    // Polls every half millisecond; each poll scans every .out file in the run folder, so the time
    // is resolved to roughly that step plus the cost of the scan.
    while (std::chrono::steady_clock::now() - t0 < 30s) {
        // The process writes "loaded" to its stdout file; look for it.
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".out" && read_file(e.path()).find("loaded") != std::string::npos)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms >= 0) break;
        std::this_thread::sleep_for(500us);
    }
    // Memory is read only when the caller asks for it and the page did load, after two seconds so
    // the figure is taken at idle.
    if (memory && ms >= 0) {
        std::this_thread::sleep_for(2s);  // idle after load
        // smaps_rollup of this pid alone, so the web processes WebKit spawns are not counted.
        std::ifstream in("/proc/" + std::to_string(p.pid()) + "/smaps_rollup");
        std::string key;
        double rss = 0, pss = 0, kb;
        // `in >> key` reads every whitespace-separated token, so values and "kB" units pass
        // through as keys that match nothing; only the word after "Rss:" or "Pss:" is taken, in
        // kB, and divided by 1024 (102400 kB gives 100 MB).
        while (in >> key) {
            if (key == "Rss:" && in >> kb) rss = kb / 1024;
            else if (key == "Pss:" && in >> kb) pss = kb / 1024;
        }
        *memory = std::make_pair(rss, pss);
    }
    // Stops the program before `run` goes out of scope and removes its folder.
    p.terminate();
    return ms;
}

// Sorts its own copy and takes the upper middle for even sizes: {1,2,3,4} gives 3; empty gives -1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Nearest rank on a sorted copy: with 200 values, q = 0.99 gives index 0.99 * 199 + 0.5 = 197.51,
// truncated to 197; empty gives -1.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    // The clamp keeps q above 1 inside the vector.
    return v[std::min(i, v.size() - 1)];
}

// With a clock that ticks in whole milliseconds, a batch of 50 calls resolves its per-call mean in
// steps of 0.02 ms.
constexpr int kBatchCalls = 50;

// One bridge sample of one program start: `batches` batches of sequential calls, then 1,000 calls
// at once.
struct BridgeSample {
    std::vector<double> batch_means;  // ms per call, one per batch
    double sequential_ms = 0;         // all the batches together
    // -1 until a successful script reports its burst time.
    double burst_ms = -1;
};

// Starts the program under WebDriver in a fresh RunDir, waits for the page to be complete and runs
// the whole measurement in one script; gives nullopt when the result has no "means", as on the
// script's catch path, which reports {error}.
std::optional<BridgeSample> bridge_sample(const Subject& s, const std::string& root, int batches) {
    const RunDir run(root);
    WebDriver wd(s.binary, env_for(run.path()), run.path());
    // Script timeout in milliseconds, five minutes, since one script makes thousands of round
    // trips.
    wd.post("/timeouts", {{"script", 300000}});
    eventually([&] { return wd.eval("return document.readyState === 'complete'") == json::value(true); });
    // The script passes its result object to `done`, which comes back as the value of wd.run.
    const std::string script = R"JS(
        const call = () => )JS" + s.call_js + R"JS(;
        (async () => {
          for (let i = 0; i < 200; ++i) await call();  // warm up
          // The page's clock ticks in whole milliseconds: time batches of calls and take each
          // batch's mean per call as one sample.
          const means = [];
          const t0 = performance.now();
          for (let b = 0; b < )JS" + std::to_string(batches) + R"JS(; ++b) {
            const t = performance.now();
            for (let i = 0; i < )JS" + std::to_string(kBatchCalls) + R"JS(; ++i) await call();
            means.push((performance.now() - t) / )JS" + std::to_string(kBatchCalls) + R"JS();
          }
          const sequential = performance.now() - t0;
          const t = performance.now();
          await Promise.all(Array.from({length: 1000}, call));
          done({means, sequential, burst: performance.now() - t});
        })().catch(e => done({error: String(e)}));
    )JS";
    const auto v = wd.run(script);
    if (!v.is_object() || !v.as_object().contains("means")) {
        std::cerr << s.name << ": " << json::serialize(v) << "\n";
        return std::nullopt;
    }
    BridgeSample b;
    // to_number<double> also accepts the integer values JSON can carry when a mean comes out
    // whole.
    for (const auto& m : v.at("means").as_array()) b.batch_means.push_back(m.to_number<double>());
    b.sequential_ms = v.at("sequential").to_number<double>();
    b.burst_ms = v.at("burst").to_number<double>();
    return b;
}

// All samples of one program: percentiles over every batch mean, the exact mean over every call,
// the median burst.
struct Bridge {
    // Batch means are pooled over all samples so the percentiles cover every batch; bursts hold
    // one value per sample.
    std::vector<double> batch_means, bursts;
    double sequential_ms = 0;
    int calls = 0;
    // The call count is derived from the number of batch means: 40 batches give 40 * 50 = 2,000
    // calls.
    void add(const BridgeSample& b) {
        batch_means.insert(batch_means.end(), b.batch_means.begin(), b.batch_means.end());
        bursts.push_back(b.burst_ms);
        sequential_ms += b.sequential_ms;
        calls += static_cast<int>(b.batch_means.size()) * kBatchCalls;
    }
    double p50() const { return quantile(batch_means, 0.5); }
    double p99() const { return quantile(batch_means, 0.99); }
    // The exact mean over every sequential call: total time divided by the call count, or -1 when
    // no sample succeeded.
    double mean() const { return calls ? sequential_ms / calls : -1; }
    // The median of the per-sample burst totals.
    double burst() const { return quantile(bursts, 0.5); }
};

// Strips into a temporary file in `dir`, measures it and removes it; a nonzero exit status from
// strip gives 0.
std::uintmax_t stripped_size(const std::string& binary, const std::string& dir) {
    const std::string out = dir + "/stripped";
    if (std::system(("strip -o '" + out + "' '" + binary + "'").c_str()) != 0) return 0;
    const auto size = std::filesystem::file_size(out);
    std::filesystem::remove(out);
    return size;
}

// Fixed notation with `prec` decimals: fmt(1.23456) is "1.23" and fmt(12, 1) is "12.0".
std::string fmt(double v, int prec = 2) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(prec);
    s << v;
    return s.str();
}

}  // namespace

// Flags are read in name-value pairs; a trailing name without a value is ignored, and a
// non-numeric count becomes 0 under atoi and is then raised to 1.
int main(int argc, char** argv) {
    int runs = 11;
    int bridge_runs = 5;
    std::string command = "cancel_wait";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--bridge-runs") bridge_runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--command") command = argv[i + 1];
    }
    // Exit status 2 when no display is present, before any program is started.
    if (!std::getenv("DISPLAY")) {
        std::cerr << "host_bench needs a display: see bench/README.md\n";
        return 2;
    }
    const Subject parvel{"parvel", PARVEL_PROGRAM,
                         "window.__PARVEL_HOST__.invoke(" + json::serialize(json::string(command)) + ", {}).catch(() => null)"};
    // The floor's handler answers with the value it received, so this promise settles after one
    // full round trip.
    const Subject floor{"floor", PARVEL_FLOOR_PROGRAM, "window.webkit.messageHandlers.floor.postMessage('{}')"};
    const std::string root = make_temp_dir("bench");
    // 10,000 sequential calls per program over all its bridge samples.
    const int batches = std::max(1, 10000 / kBatchCalls / bridge_runs);

    // Every sample is a program start of its own in a fresh HOME; the two programs alternate sample
    // by sample, so that both see the same load of the machine.
    std::vector<double> start_parvel, start_floor;
    for (int i = 0; i < runs; ++i) {
        start_parvel.push_back(cold_start(parvel, root));
        start_floor.push_back(cold_start(floor, root));
    }
    // Memory comes from one extra start per program, kept apart from the timed starts.
    std::optional<std::pair<double, double>> mem_parvel, mem_floor;
    cold_start(parvel, root, &mem_parvel);
    cold_start(floor, root, &mem_floor);
    Bridge b_parvel, b_floor;
    // A failed sample is left out, so the two programs can end with different call and burst
    // counts; the table prints both counts.
    for (int i = 0; i < bridge_runs; ++i) {
        if (const auto b = bridge_sample(parvel, root, batches)) b_parvel.add(*b);
        if (const auto b = bridge_sample(floor, root, batches)) b_floor.add(*b);
    }
    // Measured before `root` is removed, since the stripped copy is written inside it.
    const auto size = stripped_size(PARVEL_PROGRAM, root);
    std::filesystem::remove_all(root);

    const double sp = median(start_parvel), sf = median(start_floor);
    std::cout << "\n| measure | parvel | floor | parvel vs floor | goal |\n|---|---|---|---|---|\n";
    std::cout << "| cold start to first load-finished, median of " << runs << " (ms) | " << fmt(sp, 1) << " | "
              << fmt(sf, 1) << " | x" << fmt(sp / sf) << " | <= x1.10 |\n";
    std::cout << "| bridge round trip mean, " << b_parvel.calls << " / " << b_floor.calls << " sequential (ms) | "
              << fmt(b_parvel.mean(), 3) << " | " << fmt(b_floor.mean(), 3) << " | x"
              << fmt(b_parvel.mean() / b_floor.mean()) << " | |\n";
    std::cout << "| bridge round trip p50 (ms) | " << fmt(b_parvel.p50(), 3) << " | " << fmt(b_floor.p50(), 3) << " | x"
              << fmt(b_parvel.p50() / b_floor.p50()) << " | <= x1.15 |\n";
    std::cout << "| bridge round trip p99 (ms) | " << fmt(b_parvel.p99(), 3) << " | " << fmt(b_floor.p99(), 3) << " | x"
              << fmt(b_parvel.p99() / b_floor.p99()) << " | |\n";
    std::cout << "| 1,000 concurrent calls, total, median of " << b_parvel.bursts.size() << " / "
              << b_floor.bursts.size() << " (ms) | " << fmt(b_parvel.burst(), 1) << " | " << fmt(b_floor.burst(), 1)
              << " | x" << fmt(b_parvel.burst() / b_floor.burst()) << " | < 60 |\n";
    // The memory rows appear only when both programs were measured.
    if (mem_parvel && mem_floor) {
        std::cout << "| resident set at idle after load (MB) | " << fmt(mem_parvel->first, 1) << " | "
                  << fmt(mem_floor->first, 1) << " | +" << fmt(mem_parvel->first - mem_floor->first, 1) << " | <= +15 |\n";
        std::cout << "| proportional set at idle after load (MB) | " << fmt(mem_parvel->second, 1) << " | "
                  << fmt(mem_floor->second, 1) << " | +" << fmt(mem_parvel->second - mem_floor->second, 1)
                  << " | <= +15 |\n";
    }
    std::cout << "| stripped executable with the embedded page (bytes) | " << size << " | | | |\n";
    std::cout << "\nno-op command: " << command << ". Every sample is a program start in a fresh HOME, parvel and "
                 "floor alternating. Bridge: " << bridge_runs << " starts per program, each " << batches << " batches of "
              << kBatchCalls << " sequential calls (after 200 to warm up) and then 1,000 concurrent calls; the "
                 "percentiles are over the per-call means of all batches (the page's clock ticks in whole "
                 "milliseconds). Memory: the program's own process only, web processes not counted.\n";
    return 0;
}
