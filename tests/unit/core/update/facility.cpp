/*
 * Builds an updater test rig: a fresh folder holding an executable of the old program, a fake
 * server offering a 0.2.3 manifest with a minisign signature and the new program's bytes, and the
 * updater's framework commands built from matching options. call runs one command by key,
 * gathering the events sent on onEvent until the reply arrives, and check_rid uses it to run a
 * check and return the rid of the update found.
 */
#include "tests/unit/core/update/facility.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <future>
#include <mutex>
#include <sys/stat.h>

namespace parvel::test {

namespace json = boost::json;

UpdaterRig::UpdaterRig(std::string kind, bool sign_other, std::optional<std::chrono::milliseconds> download_idle_limit)
    : dir(fresh_dir("updater")), executable(dir / "parvel") {
    write_file(executable, kOldProgram);
    ::chmod(executable.c_str(), 0751);
    // Signatures are made in a throwaway folder; with sign_other the signature covers different
    // bytes, so the served download will not match it.
    const auto staging = fresh_dir("updater-staging");
    write_file(staging / "new", kNewProgram);
    write_file(staging / "other", "something else");
    const auto sig = sign(test_key(), staging / (sign_other ? "other" : "new"));
    const json::object target{{"url", server.base_url() + "/files/parvel-0.2.3"}, {"signature", base64(read_file(sig))}};
    const json::object manifest{{"version", "0.2.3"},
                                {"notes", "고친 점"},
                                {"pub_date", "2026-12-01T00:00:00Z"},
                                {"platforms", json::object{{"linux-x86_64", target}}}};
    server.on("GET", "/download/latest.json", test::FakeReply{.body = json::serialize(manifest)});
    server.on("GET", "/files/parvel-0.2.3", test::FakeReply{.body = kNewProgram});
    std::filesystem::remove_all(staging);

    updater::UpdaterOptions options;
    options.settings.endpoints = {server.base_url() + "/download/latest.json"};
    options.settings.pubkey = base64(read_file(test_key().public_file));
    options.settings.installer_kind = std::move(kind);
    options.settings.current_version = "0.2.2";
    options.executable = executable;
    options.ca_file = test::FakeParvelServer::ca_file();
    if (download_idle_limit) options.download_idle_limit = *download_idle_limit;
    for (auto& [key, command] : updater::updater_commands(std::move(options))) commands_.emplace(key, std::move(command));
}

// Restores write and search permission on the folder first, since remove_all cannot delete entries
// in a folder without them.
UpdaterRig::~UpdaterRig() {
    ::chmod(dir.c_str(), 0755);
    std::filesystem::remove_all(dir);
}

UpdaterAnswer UpdaterRig::call(const std::string& key, json::object args) {
    // Held through a shared_ptr because the reply and sink callbacks may be kept and called on
    // another thread after a timed-out call returns; the mutex orders event pushes against the
    // reply's copy of the events.
    struct Shared {
        std::mutex mutex;
        std::vector<json::value> events;
        std::promise<UpdaterAnswer> done;
    };
    auto shared = std::make_shared<Shared>();
    host::FrameworkCall call;
    call.args = std::move(args);
    call.reply = [shared](bool ok, json::value v) {
        std::lock_guard lk(shared->mutex);
        shared->done.set_value(UpdaterAnswer{ok, std::move(v), shared->events});
    };
    call.channel = [shared](std::string_view name) -> std::optional<host::EventSink> {
        if (name != "onEvent") return std::nullopt;
        return host::EventSink([shared](json::value e) {
            std::lock_guard lk(shared->mutex);
            shared->events.push_back(std::move(e));
        });
    };
    auto answered = shared->done.get_future();
    commands_.at(key)(std::move(call));
    // Waits up to 30 seconds; a command that never replies is a test failure and yields a default
    // answer with ok false.
    if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << key << " never answered";
        return {};
    }
    return answered.get();
}

std::int64_t UpdaterRig::check_rid() {
    // A check with a timeout of 8000; -1 stands for no rid when the answer is not an object.
    auto a = call("plugin:updater|check", {{"timeout", 8000}});
    EXPECT_TRUE(a.ok && a.value.is_object()) << json::serialize(a.value);
    return a.ok && a.value.is_object() ? a.value.at("rid").to_number<std::int64_t>() : -1;
}

}  // namespace parvel::test
