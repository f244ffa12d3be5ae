/*
 * Asks the configured endpoints in turn for an update manifest, and returns the release only when
 * its version is newer than the running one.
 */
#include "core/update/check.hpp"

#include "core/json/result.hpp"

namespace parvel::update {

async::Task<CheckResult> check_for_update(std::shared_ptr<const api::HttpClient> client, UpdaterSettings settings) {
    const auto running = parse_semver(settings.current_version);
    if (!running) co_return json::fail("the running version " + settings.current_version + " is not a semantic version");
    // Every endpoint is checked before any request is sent, so one non-https address stops the
    // check without any endpoint being contacted.
    for (const auto& endpoint : settings.endpoints)
        if (!endpoint.starts_with("https://")) co_return json::fail("the update endpoint is not https: " + endpoint);

    // Kept only for the final error. With no endpoints the loop is skipped and this text is what
    // gets reported.
    std::string last_failure = "no update endpoint is set";
    for (const auto& endpoint : settings.endpoints) {
        api::HttpRequest request;
        request.url = endpoint;
        auto reply = co_await client->send(std::move(request));
        if (!reply) {
            last_failure = reply.error();
            continue;
        }
        if (reply->status == 204) co_return std::nullopt;
        if (reply->status < 200 || reply->status > 299) {
            last_failure = "HTTP " + std::to_string(reply->status) + " from " + endpoint;
            continue;
        }
        auto release = read_manifest(reply->body, target_names(settings.installer_kind));
        // A manifest that cannot be read ends the check at once; later endpoints are not tried.
        if (!release) co_return json::fail(release.error());
        if (precedence(release->semver, *running) <= 0) co_return std::nullopt;
        co_return std::move(*release);
    }
    co_return json::fail("the update check failed: " + last_failure);
}

}  // namespace parvel::update
