/*
 * Reads a release manifest from JSON text into a Release. The version must parse as a semantic
 * version, and notes and pub_date are optional texts. The url and signature come from the top
 * object, or, when a platforms object is present, from the first of the caller's target names that
 * it holds as an object. target_names builds that list, most specific first, so read_manifest is
 * meant to take its result. Each failure returns a text that starts with one fixed prefix, except
 * the missing-platform case, which lists the names tried.
 */
#include "core/update/manifest.hpp"

#include "core/json/parse.hpp"
#include "core/json/result.hpp"

namespace parvel::update {
namespace {

// Null both when the key is absent and when its value is not a string, so callers treat a wrongly
// typed field as missing.
const boost::json::string* string_at(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v ? v->if_string() : nullptr;
}

// An optional text: absent or null is none, anything else but a string is a fault.
bool optional_text(const boost::json::object& o, std::string_view key, std::optional<std::string>& out) {
    const auto* v = o.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out.emplace(v->as_string());
    return true;
}

}  // namespace

// With the kind "deb" this gives {"linux-x86_64-deb", "linux-x86_64"}; with an empty kind it gives
// only the plain name.
std::vector<std::string> target_names(std::string_view installer_kind) {
    std::vector<std::string> names;
    if (!installer_kind.empty()) names.push_back("linux-x86_64-" + std::string(installer_kind));
    names.emplace_back("linux-x86_64");
    return names;
}

boost::system::result<Release, std::string> read_manifest(std::string_view body, const std::vector<std::string>& targets) {
    const std::string bad = "the update manifest cannot be read: ";
    auto parsed = json::parse(body);
    if (!parsed) return json::fail(bad + parsed.error());
    const auto* top = parsed->if_object();
    if (!top) return json::fail(bad + "not an object");

    Release r;
    const auto* version = string_at(*top, "version");
    if (!version) return json::fail(bad + "no version");
    r.version = *version;
    auto semver = parse_semver(r.version);
    if (!semver) return json::fail(bad + "the version " + r.version + " is not a semantic version");
    r.semver = std::move(*semver);
    if (!optional_text(*top, "notes", r.notes)) return json::fail(bad + "notes is not a text");
    if (!optional_text(*top, "pub_date", r.pub_date)) return json::fail(bad + "pub_date is not a text");

    const boost::json::object* entry = top;
    if (const auto* platforms = top->if_contains("platforms")) {
        if (!platforms->is_object()) return json::fail(bad + "platforms is not an object");
        // Once platforms exists, the top object no longer serves as the entry: one of the targets
        // must match, or the read fails.
        entry = nullptr;
        for (const auto& name : targets) {
            const auto* p = platforms->as_object().if_contains(name);
            if (p && p->is_object()) {
                entry = &p->as_object();
                break;
            }
        }
        if (!entry) {
            std::string names;
            for (const auto& name : targets) names += (names.empty() ? "" : ", ") + name;
            return json::fail("the update manifest has no entry for this platform (tried " + names + ")");
        }
    }
    const auto* url = string_at(*entry, "url");
    const auto* signature = string_at(*entry, "signature");
    if (!url || !signature) return json::fail(bad + "no url and signature");
    r.url = *url;
    r.signature = *signature;
    r.raw = std::move(*parsed);
    return r;
}

}  // namespace parvel::update
