// parvel-invoke: runs commands of the page through the real command table and AppState, without a
// window. For tests, benchmarks and trying the core by hand; not installed.
//
//   parvel-invoke [--config-dir D] [--base-url U] [--ca-file F] [--wait-limit-ms N]
//                 <command> ['<json args>'] [<command> ['<json args>'] ...]
//
// Several commands run one after the other in the same process and state, as the page would call
// them: `parvel-invoke session obs_add '{...}'` restores the stored sign-in first. Each answer is
// printed on a line of its own; the first rejection ends the run.
//
// --wait-limit-ms shortens the time a browser wait (login) waits for the browser to come back.
//
// Prints each answer as JSON on stdout (exit 0), or the rejection (a CmdError object as JSON, a
// refusal of the bridge as its plain text) on stdout (exit 1). Bad usage: exit 2. The browser and
// the window are stand-ins that say on stderr what they would do.
#include "core/build_settings.hpp"
#include "core/json/write.hpp"
#include "program/assembly.hpp"

#include <boost/json/parse.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvel {
namespace {

constexpr const char* kUsage =
    "usage: parvel-invoke [--config-dir D] [--base-url U] [--ca-file F] [--wait-limit-ms N] <command> "
    "['<json args>'] [<command> ['<json args>'] ...]\n";

class PrintingOpener final : public UrlOpener {
public:
    PlatformError open(const std::string& url) override {
        std::cerr << "open " << url << std::endl;
        return std::nullopt;
    }
};

class PrintingWindow final : public WindowHost {
public:
    void focus_main_window() override { std::cerr << "focus" << std::endl; }
};

struct Invocation {
    std::optional<std::filesystem::path> config_dir;
    std::string base_url{build::kServerOrigin};
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::chrono::milliseconds> wait_limit;
    struct Call {
        std::string command;
        boost::json::object args;
    };
    std::vector<Call> calls;
};

// The invocation, or the reason the command line is not one.
std::variant<Invocation, std::string> parse_command_line(int argc, char** argv) {
    Invocation inv;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (!a.starts_with("--")) break;
        if (i + 1 >= argc) return "option " + std::string(a) + " needs a value";
        const char* v = argv[++i];
        if (a == "--config-dir") inv.config_dir = v;
        else if (a == "--base-url") inv.base_url = v;
        else if (a == "--ca-file") inv.ca_file = v;
        else if (a == "--wait-limit-ms") {
            char* end = nullptr;
            const long ms = std::strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0' || ms <= 0) return "--wait-limit-ms needs a positive number";
            inv.wait_limit = std::chrono::milliseconds(ms);
        }
        else return "unknown option " + std::string(a);
    }
    if (i >= argc) return std::string("no command given");
    // A word that opens with "{" is the arguments of the command before it; any other is a command.
    for (; i < argc; ++i) {
        std::string_view word = argv[i];
        if (!word.starts_with('{')) {
            if (word.starts_with('[') || word.starts_with('"')) return std::string("the arguments must be a JSON object");
            inv.calls.push_back({std::string(word), {}});
            continue;
        }
        if (inv.calls.empty()) return std::string("no command given");
        boost::system::error_code ec;
        auto v = boost::json::parse(word, ec);
        if (ec) return "the arguments are not JSON: " + ec.message();
        if (!v.is_object()) return std::string("the arguments must be a JSON object");
        inv.calls.back().args = std::move(v.as_object());
    }
    return inv;
}

int run(int argc, char** argv) {
    auto parsed = parse_command_line(argc, argv);
    if (auto* why = std::get_if<std::string>(&parsed)) {
        std::cerr << "parvel-invoke: " << *why << "\n" << kUsage;
        return 2;
    }
    auto& inv = std::get<Invocation>(parsed);
    const auto settings = inv.config_dir ? std::optional(*inv.config_dir / "settings.json") : default_settings_path();
    if (!settings) {
        std::cerr << "parvel-invoke: no configuration folder (set XDG_CONFIG_HOME or HOME, or give --config-dir)\n";
        return 2;
    }

    AppState::Options options;
    options.http.ca_file = inv.ca_file;
    if (inv.wait_limit) options.browser_wait.overall = *inv.wait_limit;
    PrintingOpener opener;
    PrintingWindow window;
    Assembly shared(inv.base_url, *settings, options, opener, window);

    bool resolved = true;
    for (auto& call : inv.calls) {
        std::promise<std::pair<bool, boost::json::value>> answer;
        auto reply = [&answer](bool ok, boost::json::value v) { answer.set_value({ok, std::move(v)}); };
        dispatch(shared.context, call.command, std::move(call.args), reply);
        auto [ok, value] = answer.get_future().get();
        if (!ok && value.is_string()) std::cout << std::string_view(value.get_string()) << "\n";
        else std::cout << json::serialize(value) << "\n";
        resolved = ok;
        if (!ok) break;
    }
    // Tasks the command started may still be running (a browser wait it replaced, a frame
    // unwinding after its answer): end here, without destroying the state under them.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(resolved ? 0 : 1);
}

}  // namespace
}  // namespace parvel

int main(int argc, char** argv) { return parvel::run(argc, argv); }
