/*
 * Finds OBS's websocket settings by walking candidate configuration folders in order and, in each
 * folder, trying the plugin's JSON file before the INI file's [OBSWebSocket] section. Both readers
 * start from the defaults of ObsDodidConfig, so a key that is absent or malformed keeps its
 * default instead of failing the read. The JSON port needs a second, event-driven parse of the
 * same text (PortSignHandler), because the parsed value alone cannot tell "-0" from "0"; that
 * result goes into json_port. A file is used only if it can be read within kMaxFileBytes and is
 * valid UTF-8, and its path is kept as display text.
 */
#include "core/obs/discovery.hpp"

#include "core/json/parse.hpp"
#include "core/support/regular_file.hpp"
#include "core/support/unicode.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace parvel::obs {
namespace {

// Used whenever a port is absent, written negative, out of range or not an integer; it equals the
// default of ObsDodidConfig::port.
constexpr std::uint16_t kDefaultPort = 4455;

// OBS's files are a few kilobytes; one far larger is not worth reading.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Reads a whole file as UTF-8 text; none when it cannot be read (a directory, a FIFO or a file
// over the cap included) or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = read_regular_file(path, kMaxFileBytes);
    // Text that is not UTF-8 is treated like an unreadable file, so read_obs_config_dir moves on
    // to global.ini, or gives none for global.ini itself.
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// Native path bytes need not be UTF-8, so they pass through to_valid_utf8 before being kept as
// ObsDodidConfig::source.
std::string display_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

// Boost.JSON reads "-0" as the integer 0, which the port rule must refuse. This pre-pass notes
// whether the last top-level "server_port" was written with a minus sign.
class PortSignHandler {
public:
    // basic_parser takes its size limits from the handler type; the largest size_t puts no
    // practical cap on objects, arrays, keys or strings.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // The result: true only when the last top-level server_port value was a number whose text
    // began with '-'; a later non-negative number, string, bool, null, object or array for that
    // key sets it back to false.
    bool port_negative = false;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return enter(); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return leave(); }
    bool on_array_begin(boost::system::error_code&) { return enter(); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return leave(); }
    // A key can arrive in several parts. Only keys of the top-level object (depth 1) are
    // collected, so a nested server_port is ignored.
    bool on_key_part(std::string_view s, std::size_t, boost::system::error_code&) {
        if (depth_ == 1) key_ += s;
        return true;
    }
    // The final part completes the key. at_port_ marks the next value as server_port's, and
    // whatever value comes next clears it.
    bool on_key(std::string_view s, std::size_t, boost::system::error_code&) {
        if (depth_ == 1) {
            key_ += s;
            at_port_ = key_ == "server_port";
            key_.clear();
        }
        return true;
    }
    bool on_string_part(std::string_view, std::size_t, boost::system::error_code&) { return value(false); }
    bool on_string(std::string_view, std::size_t, boost::system::error_code&) { return value(false); }
    // Only the first character of the first part is kept, because a JSON number is negative
    // exactly when its text starts with '-'. For example, "-0" split into "-" and "0" stores "-".
    bool on_number_part(std::string_view s, boost::system::error_code&) {
        if (depth_ == 1 && at_port_ && number_text_.empty()) number_text_ = s.substr(0, 1);
        return true;
    }
    // s holds only the last part of a split number, so number() prefers the first character saved
    // by on_number_part.
    bool on_int64(std::int64_t, std::string_view s, boost::system::error_code&) { return number(s); }
    bool on_uint64(std::uint64_t, std::string_view s, boost::system::error_code&) { return number(s); }
    bool on_double(double, std::string_view s, boost::system::error_code&) { return number(s); }
    bool on_bool(bool, boost::system::error_code&) { return value(false); }
    bool on_null(boost::system::error_code&) { return value(false); }
    bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
    bool on_comment(std::string_view, boost::system::error_code&) { return true; }

private:
    // A container given as server_port's value counts as not negative, and at_port_ is cleared so
    // the flag cannot outlive the value it belongs to.
    bool enter() {
        if (depth_ == 1 && at_port_) port_negative = false;
        at_port_ = false;
        ++depth_;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }
    bool value(bool negative) {
        if (depth_ == 1 && at_port_) port_negative = negative;
        at_port_ = false;
        return true;
    }
    // When the number arrived whole, number_text_ is still empty and the first character comes
    // from s. It is cleared so the next number starts fresh. For example, "-5" gives "-" and is
    // negative, while "5" is not.
    bool number(std::string_view s) {
        if (number_text_.empty()) number_text_ = s.substr(0, 1);
        const bool negative = number_text_ == "-";
        number_text_.clear();
        return value(negative);
    }

    int depth_ = 0;
    bool at_port_ = false;
    std::string key_;
    std::string number_text_;
};

// A handler-only pass over the same text, with max_depth set to json::kMaxDepth. more=false makes
// the text the whole document, and any parse error gives false, so the port then depends on
// json_port's own checks alone.
bool port_written_negative(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = json::kMaxDepth;
    boost::json::basic_parser<PortSignHandler> parser{options};
    boost::system::error_code ec;
    parser.write_some(false, text.data(), text.size(), ec);
    return !ec && parser.handler().port_negative;
}

// A missing port or one written with a minus sign gives the default. Otherwise only an integer
// from 0 to 65535 is kept: 70000, a double such as 4455.0, or a string all give 4455.
std::uint16_t json_port(const boost::json::value* v, bool written_negative) {
    if (v == nullptr || written_negative) return kDefaultPort;
    if (const auto* u = v->if_uint64()) return *u < 65536 ? static_cast<std::uint16_t>(*u) : kDefaultPort;
    if (const auto* i = v->if_int64()) return *i >= 0 && *i < 65536 ? static_cast<std::uint16_t>(*i) : kDefaultPort;
    return kDefaultPort;
}

// "+"? digits, at most 65535; anything else gives the default.
std::uint16_t ini_port(std::string_view value) {
    // The value is checked after every digit, so it never exceeds 655359 and cannot wrap. Leading
    // zeros are accepted ("04455" gives 4455), while an empty value or a lone "+" gives the
    // default.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return kDefaultPort;
    std::uint32_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return kDefaultPort;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        if (n > 65535) return kDefaultPort;
    }
    return static_cast<std::uint16_t>(n);
}

// ASCII-only case folding, so the result does not depend on the locale; bytes outside A–Z must
// match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Only "1" or "true" in any case counts; "0", "yes", "on" and an empty value all give false.
bool ini_flag(std::string_view value) { return value == "1" || equals_ascii_nocase(value, "true"); }

}  // namespace

std::vector<std::filesystem::path> obs_config_folders(const char* xdg_config_home, const char* home) {
    const auto is_set = [](const char* v) { return v != nullptr && *v != '\0'; };
    std::vector<std::filesystem::path> folders;
    if (is_set(xdg_config_home)) folders.push_back(std::filesystem::path(xdg_config_home) / "obs-studio");
    else if (is_set(home)) folders.push_back(std::filesystem::path(home) / ".config" / "obs-studio");
    if (is_set(home)) {
        // OBS as a Flatpak (its official Linux build) and as a Snap keep their own folders.
        for (auto folder : {std::filesystem::path(home) / ".var/app/com.obsproject.Studio/config/obs-studio",
                            std::filesystem::path(home) / "snap/obs-studio/current/.config/obs-studio"}) {
            // Inside the Flatpak, XDG_CONFIG_HOME already names its folder: read it once.
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
        }
    }
    // For example, with XDG_CONFIG_HOME unset and HOME=/h, this gives /h/.config/obs-studio, then
    // the Flatpak and Snap folders: three entries.
    return folders;
}

// A root that is not a JSON object gives none, so read_obs_config_dir falls back to global.ini.
// Inside an object, every key is optional and a wrongly typed value keeps its default, so {} gives
// port 4455, disabled, auth required and no password.
std::optional<ObsDodidConfig> read_obs_websocket_json(std::string_view text, std::string source) {
    const auto root = json::parse(text);
    if (!root || !root->is_object()) return std::nullopt;
    const auto& obj = root->get_object();

    ObsDodidConfig config;
    config.source = std::move(source);
    // The text is parsed twice: once into a value tree and once by port_written_negative to see
    // the sign as written.
    config.port = json_port(obj.if_contains("server_port"), port_written_negative(text));
    if (const auto* v = obj.if_contains("server_enabled"); v && v->is_bool()) config.enabled = v->get_bool();
    if (const auto* v = obj.if_contains("auth_required"); v && v->is_bool()) config.auth_required = v->get_bool();
    // An empty password is stored as none, which keeps ObsDodidConfig::password never empty.
    if (const auto* v = obj.if_contains("server_password"); v && v->is_string() && !v->get_string().empty())
        config.password = std::string(v->get_string());
    return config;
}

// Reads line by line. The whole trimmed line must equal the header, compared case-insensitively,
// while keys are matched case-sensitively. Later lines overwrite earlier ones, even from a second
// [OBSWebSocket] section. The result is none only when no such header appears; a header with no
// keys still gives a config of defaults.
std::optional<ObsDodidConfig> read_obs_global_ini(std::string_view text, std::string source) {
    ObsDodidConfig config;
    bool in_section = false;
    bool section_seen = false;
    while (true) {
        // The last line needs no newline: with end at npos, substr takes the rest, and the loop
        // stops after handling it.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The CR before an LF is dropped so CRLF files read like LF files.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        line = trim_unicode_space(line);
        while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);

        if (line.starts_with('[')) {
            in_section = equals_ascii_nocase(line, "[OBSWebSocket]");
            section_seen = section_seen || in_section;
        } else if (const auto eq = line.find('='); in_section && eq != std::string_view::npos) {
            // Only the first '=' splits the line, so a password containing '=' is kept whole; both
            // sides are trimmed before use.
            const auto key = trim_unicode_space(line.substr(0, eq));
            const auto value = trim_unicode_space(line.substr(eq + 1));
            if (key == "ServerPort") {
                config.port = ini_port(value);
            } else if (key == "ServerEnabled") {
                config.enabled = ini_flag(value);
            } else if (key == "AuthRequired") {
                config.auth_required = ini_flag(value);
            } else if (key == "ServerPassword" && !value.empty()) {
                // Reached only for a non-empty value, so an empty ServerPassword leaves the field
                // as it was.
                config.password = std::string(value);
            }
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (!section_seen) return std::nullopt;
    config.source = std::move(source);
    return config;
}

std::optional<ObsDodidConfig> read_obs_config_dir(const std::filesystem::path& obs_folder) {
    const auto json_path = obs_folder / "plugin_config" / "obs-websocket" / "config.json";
    if (const auto text = read_utf8_file(json_path)) {
        if (auto config = read_obs_websocket_json(*text, display_text(json_path))) return config;
    }
    const auto ini_path = obs_folder / "global.ini";
    const auto text = read_utf8_file(ini_path);
    if (!text) return std::nullopt;
    return read_obs_global_ini(*text, display_text(ini_path));
}

std::optional<ObsDodidConfig> detect_obs_config() {
    // A later folder is read only when every earlier one gave none.
    for (const auto& folder : obs_config_folders(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
        if (auto config = read_obs_config_dir(folder)) return config;
    }
    return std::nullopt;
}

}  // namespace parvel::obs
