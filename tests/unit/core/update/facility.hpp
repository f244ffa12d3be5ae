#pragma once
// The updater's framework commands driven as the bridge drives them, against a local update
// server that offers 0.2.3 to a running 0.2.2.
#include "platform/updater/updater.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/unit/core/update/signing.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace parvel::test {

struct UpdaterAnswer {
    bool ok = false;
    boost::json::value value;
    std::vector<boost::json::value> events;  // those sent on onEvent before the answer
};

class UpdaterRig {
public:
    static constexpr const char* kNewProgram = "#!/bin/sh\necho parvel 0.2.3\n";
    static constexpr const char* kOldProgram = "#!/bin/sh\necho parvel 0.2.2\n";

    // `sign_other`: the manifest carries the signature of other bytes (a tampered download).
    // `download_idle_limit`: the facility's, when a test needs it shorter.
    explicit UpdaterRig(std::string kind = "", bool sign_other = false,
                        std::optional<std::chrono::milliseconds> download_idle_limit = std::nullopt);
    ~UpdaterRig();

    UpdaterAnswer call(const std::string& key, boost::json::object args);
    // The update found by a check: its rid.
    std::int64_t check_rid();

    std::filesystem::path dir;         // holds the executable
    std::filesystem::path executable;  // "parvel", mode 0751
    test::FakeParvelServer server;

private:
    std::map<std::string, host::FrameworkCommand> commands_;
};

}  // namespace parvel::test
