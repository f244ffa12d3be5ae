/*
 * Builds the updater's framework commands around one shared Facility that each command closure
 * captures. check fetches the manifest and stores an offered release under a new handle. download
 * and download_and_install look that handle up, download to a destination and verify the signature
 * with the packaged key, then either install or store the file under a handle. install verifies
 * the stored file again before installing it. Every piece of async work runs as a task whose value
 * or failure text answers the page through answer_with.
 */
#include "platform/updater/updater.hpp"

#include "core/async/timeout.hpp"
#include "app/command_table.hpp"
#include "core/json/record.hpp"
#include "core/json/result.hpp"
#include "core/update/download.hpp"
#include "core/update/install.hpp"
#include "core/update/minisign.hpp"
#include "platform/updater/resources.hpp"

#include <boost/json/object.hpp>

#include <cstdlib>

namespace parvel::updater {
namespace {

namespace json = boost::json;
// Shorthand for the failure side of the results used below.
const auto json_fail = [](std::string text) { return parvel::json::fail(std::move(text)); };
using host::FrameworkCall;
using update::DownloadEvent;

// State shared by all the commands and every running task, kept alive by their shared_ptr copies.
struct Facility {
    UpdaterOptions options;
    std::shared_ptr<const api::HttpClient> manifest_client;
    std::shared_ptr<const api::HttpClient> download_client;
    Resources resources;
};

// The payload sent on the onEvent channel: for example, a start with an unknown length gives
// {"event":"Started","data":{"contentLength":null}}.
json::value event_json(const DownloadEvent& e) {
    switch (e.kind) {
        case DownloadEvent::Kind::Started: {
            json::object data;
            if (e.content_length) data["contentLength"] = *e.content_length;
            else data["contentLength"] = nullptr;
            return json::object{{"event", "Started"}, {"data", std::move(data)}};
        }
        case DownloadEvent::Kind::Progress:
            return json::object{{"event", "Progress"}, {"data", json::object{{"chunkLength", e.chunk_length}}}};
        case DownloadEvent::Kind::Finished:
            return json::object{{"event", "Finished"}};
    }
    // Reached only for a kind outside the three handled above.
    return nullptr;
}

// A missing date or notes become JSON null, and rid is the handle the page passes to the download
// commands.
json::value update_json(std::uint32_t rid, const std::string& current, const update::Release& r) {
    json::object o;
    o["rid"] = rid;
    o["currentVersion"] = current;
    o["version"] = r.version;
    o["date"] = r.pub_date ? json::value(*r.pub_date) : json::value(nullptr);
    o["body"] = r.notes ? json::value(*r.notes) : json::value(nullptr);
    o["rawJson"] = r.raw;
    return o;
}

// A handle argument: a non-negative integer that fits a handle.
std::optional<std::uint32_t> rid_arg(const json::object& args, std::string_view key) {
    // A missing key and a value the Codec rejects both give nullopt.
    const auto* v = args.if_contains(key);
    if (!v) return std::nullopt;
    auto rid = parvel::json::Codec<std::uint32_t>::read(*v);
    return rid ? std::optional<std::uint32_t>(*rid) : std::nullopt;
}

std::string bad_arg(std::string_view key, std::string_view cmd) {
    return invalid_args_text(key, cmd, "a resource handle is needed");
}

// Null both when there is no such handle and when it holds the other kind, so a download's handle
// given as "rid" is refused as a bad argument.
template <class T>
std::shared_ptr<T> resource_of(const Resources& table, std::uint32_t rid) {
    auto r = table.get(rid);
    if (!r) return nullptr;
    auto* held = std::get_if<std::shared_ptr<T>>(&*r);
    return held ? *held : nullptr;
}

using JsonResult = boost::system::result<json::value, std::string>;

// Receives the reply shared with answer_with's exception handler.
async::Task<void> reply_when_done(async::Task<JsonResult> task, std::shared_ptr<ReplyFn> reply) {
    auto result = co_await std::move(task);
    if (result) (*reply)(true, std::move(*result));
    else (*reply)(false, json::string(result.error()));
}

// Runs `task` on the runtime and answers with its value or its plain-text failure.
void answer_with(async::Task<JsonResult> task, ReplyFn reply) {
    // Shared so that the normal path and the failure handler reach one and the same reply.
    auto once = std::make_shared<ReplyFn>(std::move(reply));
    auto on_throw = [once](std::exception_ptr e) { (*once)(false, json::string(async::describe_failure(e))); };
    async::spawn(reply_when_done(std::move(task), once), on_throw);
}

// Where a download goes: beside the executable it replaces, or a private folder for a package.
struct Destination {
    // The folder the file is written to, the suffix of its name, and the folder to remove with it
    // (empty when the file lies beside the executable).
    std::filesystem::path folder;
    std::string suffix;
    std::filesystem::path private_folder;
};

// The plain kind downloads beside the executable it replaces, under no suffix.
bool downloads_beside_executable(const UpdaterOptions& o) { return o.settings.installer_kind != "deb"; }
// Also passed to the startup cleanup, so that it looks for the same names the downloads use.
constexpr std::string_view kPlainSuffix = "";

// Every kind other than "deb" goes beside the executable.
boost::system::result<Destination, std::string> destination(const Facility& f) {
    if (downloads_beside_executable(f.options)) return Destination{f.options.executable.parent_path(), std::string(kPlainSuffix), {}};
    // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` then names the new folder, which
    // it makes with owner-only permissions.
    std::string pattern = (std::filesystem::temp_directory_path() / "parvel-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return json_fail("cannot make a folder for the update package");
    return Destination{pattern, ".deb", pattern};
}

// Downloads the update and verifies it with the packaged key: the file, or why not.
async::Task<boost::system::result<std::shared_ptr<DownloadedFile>, std::string>> fetch_verified(
    std::shared_ptr<Facility> f, std::shared_ptr<const FoundUpdate> found, std::optional<host::EventSink> sink) {
    // Key and signature are parsed before any folder is made or any byte is fetched.
    auto key = update::read_public_key(f->options.settings.pubkey);
    if (!key) co_return json_fail(key.error());
    auto signature = update::read_signature(found->release.signature);
    if (!signature) co_return json_fail(signature.error());
    auto where = destination(*f);
    if (!where) co_return json_fail(where.error());
    // Made before the download, so an early return drops it and its destructor tries to remove the
    // private folder.
    auto file = std::make_shared<DownloadedFile>();
    file->folder_to_remove = where->private_folder;

    // Without a channel, the events are dropped.
    std::function<void(const DownloadEvent&)> on_event = [sink](const DownloadEvent& e) {
        if (sink) (*sink)(event_json(e));
    };
    auto path = co_await update::download_to(f->download_client, found->release.url, where->folder, where->suffix,
                                             std::move(on_event));
    if (!path) co_return json_fail(path.error());
    // Set before verifying, so a refused file is removed when `file` is dropped on the failure
    // return.
    file->path = *path;
    if (auto refused = update::verify_file(*key, *signature, file->path)) co_return json_fail(*refused);
    co_return file;
}

// Installs a file fetch_verified has just checked.
async::Task<std::optional<std::string>> install_verified(std::shared_ptr<Facility> f, std::shared_ptr<DownloadedFile> file) {
    // A package goes through the package installer, and any other kind replaces the executable.
    if (f->options.settings.installer_kind == "deb") co_return co_await update::install_package(file->path);
    co_return update::replace_executable(file->path, f->options.executable);
}

// Installs a file downloaded by an earlier call, checked again first: it lay on disk in between.
async::Task<std::optional<std::string>> install_file(std::shared_ptr<Facility> f, std::shared_ptr<const FoundUpdate> found,
                                                     std::shared_ptr<DownloadedFile> file) {
    auto key = update::read_public_key(f->options.settings.pubkey);
    if (!key) co_return key.error();
    auto signature = update::read_signature(found->release.signature);
    if (!signature) co_return signature.error();
    if (auto refused = update::verify_file(*key, *signature, file->path)) co_return *refused;
    co_return co_await install_verified(f, file);
}

// Without a limit, the check is awaited for as long as it takes.
async::Task<JsonResult> check(std::shared_ptr<Facility> f, std::optional<std::chrono::milliseconds> limit) {
    auto checking = update::check_for_update(f->manifest_client, f->options.settings);
    std::optional<update::CheckResult> result;
    // with_timeout leaves the optional empty when the limit passes first.
    if (limit) result = co_await async::with_timeout(std::move(checking), *limit);
    else result.emplace(co_await std::move(checking));
    if (!result) co_return json_fail("the update check timed out");
    if (!*result) co_return json_fail(result->error());
    auto& offered = **result;
    // No update on offer answers null, and no handle is made.
    if (!offered) co_return json::value(nullptr);
    auto found = std::make_shared<const FoundUpdate>(FoundUpdate{std::move(*offered)});
    // The handle stays in the table until the page closes it.
    const auto rid = f->resources.add(found);
    co_return update_json(rid, f->options.settings.current_version, found->release);
}

async::Task<JsonResult> download_and_install(std::shared_ptr<Facility> f, std::shared_ptr<const FoundUpdate> found,
                                             std::optional<host::EventSink> sink) {
    auto file = co_await fetch_verified(f, found, std::move(sink));
    if (!file) co_return json_fail(file.error());
    if (auto failed = co_await install_verified(f, *file)) co_return json_fail(*failed);
    co_return json::value(nullptr);
}

async::Task<JsonResult> download(std::shared_ptr<Facility> f, std::shared_ptr<const FoundUpdate> found,
                                 std::optional<host::EventSink> sink) {
    auto file = co_await fetch_verified(f, found, std::move(sink));
    if (!file) co_return json_fail(file.error());
    // The answer is the new handle, which install takes as bytesRid; the file stays on disk until
    // that handle is closed.
    co_return json::value(f->resources.add(*file));
}

async::Task<JsonResult> install(std::shared_ptr<Facility> f, std::shared_ptr<const FoundUpdate> found,
                                std::shared_ptr<DownloadedFile> file) {
    if (auto failed = co_await install_file(f, found, file)) co_return json_fail(*failed);
    co_return json::value(nullptr);
}

}  // namespace

// Registers nothing at all when an HTTP client cannot be made.
std::vector<std::pair<std::string, host::FrameworkCommand>> updater_commands(UpdaterOptions options) {
    auto f = std::make_shared<Facility>();
    f->options = std::move(options);
    // Set up once, in the one instance and before the page can ask for a check: no download of
    // ours is under way, so any partial one beside the executable is a leftover.
    if (downloads_beside_executable(f->options) && f->options.executable.is_absolute())
        update::remove_partial_downloads(f->options.executable.parent_path(), kPlainSuffix);
    // Only the CA file is set, and the rest is left to the defaults.
    api::HttpSettings manifest_http{.ca_file = f->options.ca_file};
    // A download may take long on a slow line; its size bounds it, and a line gone quiet ends it.
    api::HttpSettings download_http{.timeout = std::chrono::minutes(30),
                                    .idle_timeout = f->options.download_idle_limit,
                                    .ca_file = f->options.ca_file,
                                    .body_limit = kDownloadLimit};
    auto manifest_client = api::HttpClient::create(manifest_http);
    auto download_client = api::HttpClient::create(download_http);
    std::vector<std::pair<std::string, host::FrameworkCommand>> commands;
    if (!manifest_client || !download_client) return commands;  // the keys then answer "not found"
    f->manifest_client = *manifest_client;
    f->download_client = *download_client;

    commands.emplace_back("plugin:updater|check", [f](FrameworkCall call) {
        std::optional<std::chrono::milliseconds> limit;
        // The timeout is in milliseconds: a non-number, a negative value or one of 1e12 or more
        // leaves no limit, and 1500.7 becomes 1500 ms.
        if (const auto* t = call.args.if_contains("timeout"); t && t->is_number()) {
            boost::system::error_code ec;
            const auto ms = t->to_number<double>(ec);
            if (!ec && ms >= 0 && ms < 1e12) limit = std::chrono::milliseconds(static_cast<std::int64_t>(ms));
        }
        answer_with(check(f, limit), std::move(call.reply));
    });
    commands.emplace_back("plugin:updater|download_and_install", [f](FrameworkCall call) {
        const auto rid = rid_arg(call.args, "rid");
        // The handle must name a found update, not a download.
        auto found = rid ? resource_of<const FoundUpdate>(f->resources, *rid) : nullptr;
        // A bad handle is answered at once, without starting a task.
        if (!found) return call.reply(false, json::string(bad_arg("rid", "plugin:updater|download_and_install")));
        answer_with(download_and_install(f, std::move(found), call.channel("onEvent")), std::move(call.reply));
    });
    commands.emplace_back("plugin:updater|download", [f](FrameworkCall call) {
        const auto rid = rid_arg(call.args, "rid");
        auto found = rid ? resource_of<const FoundUpdate>(f->resources, *rid) : nullptr;
        if (!found) return call.reply(false, json::string(bad_arg("rid", "plugin:updater|download")));
        answer_with(download(f, std::move(found), call.channel("onEvent")), std::move(call.reply));
    });
    commands.emplace_back("plugin:updater|install", [f](FrameworkCall call) {
        const auto update_rid = rid_arg(call.args, "updateRid");
        const auto bytes_rid = rid_arg(call.args, "bytesRid");
        auto found = update_rid ? resource_of<const FoundUpdate>(f->resources, *update_rid) : nullptr;
        // Both handles are looked up first, and updateRid is the one reported when both are bad.
        auto file = bytes_rid ? resource_of<DownloadedFile>(f->resources, *bytes_rid) : nullptr;
        if (!found) return call.reply(false, json::string(bad_arg("updateRid", "plugin:updater|install")));
        if (!file) return call.reply(false, json::string(bad_arg("bytesRid", "plugin:updater|install")));
        // Installing closes neither handle.
        answer_with(install(f, std::move(found), std::move(file)), std::move(call.reply));
    });
    commands.emplace_back("plugin:resources|close", [f](FrameworkCall call) {
        const auto rid = rid_arg(call.args, "rid");
        if (!rid) return call.reply(false, json::string(bad_arg("rid", "plugin:resources|close")));
        // Closing drops the table's reference: a download's file is removed then, unless a running
        // task still holds it.
        if (!f->resources.close(*rid)) return call.reply(false, json::string("resource id " + std::to_string(*rid) + " is invalid"));
        call.reply(true, nullptr);
    });
    return commands;
}

}  // namespace parvel::updater
