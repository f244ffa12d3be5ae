#pragma once
// A fake obs-websocket 5 server on 127.0.0.1 for tests and benchmarks. It behaves like the
// obs-websocket of OBS Studio 29 where the program depends on it: the handshake with the SHA-256
// challenge and its close codes (4007, 4009, 4010), replies with alphabetically sorted keys and
// OBS's integer/decimal fields, 601 for a taken input name, 605 for an unknown input kind, 506
// without comment for the preview scene outside studio mode, RequestBatch (op 8) run in order with
// a result per request, and events the client must ignore.
// State and faults are scriptable from any thread; every request is logged.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parvel::test {

class FakeObs {
public:
    // Listens on 127.0.0.1 at `port` (0: a free port), served by a thread of its own.
    explicit FakeObs(std::uint16_t port = 0);
    ~FakeObs();
    FakeObs(const FakeObs&) = delete;
    FakeObs& operator=(const FakeObs&) = delete;

    std::uint16_t port() const;
    // Closes the listener and every connection, like OBS quitting.
    void stop();
    // Closes every open connection without a close frame; keeps listening.
    void drop_connections();

    // --- handshake -----------------------------------------------------------------------------
    void set_password(std::optional<std::string> password);
    enum class Handshake {
        Normal,
        NoHello,          // accepts the websocket and then says nothing
        SilentIdentify,   // sends Hello, never answers Identify
        CloseAfterHello,  // closes with `close_code`/`close_reason` when Identify arrives
        NegotiateOther,   // answers Identify with negotiatedRpcVersion 2
    };
    void set_handshake(Handshake mode, std::uint16_t close_code = 0, std::string close_reason = {});

    // --- OBS state -----------------------------------------------------------------------------
    void set_versions(std::string obs_version, std::string websocket_version);
    void set_canvas(std::int64_t base_width, std::int64_t base_height);
    void set_studio_mode(bool on);
    void add_scene(const std::string& name);  // also a source of kind "scene"
    void set_program_scene(const std::string& name);
    void set_preview_scene(const std::string& name);
    // obs-websocket before 5.4 names the scene only in currentProgramSceneName/currentPreviewSceneName.
    void set_old_scene_fields(bool old);
    // Input kinds CreateInput accepts (default: browser_source, image_source, color_source_v3).
    void set_input_kinds(std::vector<std::string> kinds);

    // Adds an input and its scene item; gives the item id. `transform` keys override the defaults
    // (position 0,0, scale 1, no crop, alignment 5, source size from the settings' width/height).
    std::int64_t add_input(const std::string& scene, const std::string& name, const std::string& kind,
                           boost::json::object settings, boost::json::object transform = {}, bool enabled = true);
    // Adds a scene as an item of another scene (its "inputKind" is null).
    std::int64_t add_nested_scene(const std::string& scene, const std::string& nested);

    std::optional<boost::json::object> transform_of(const std::string& scene, std::int64_t item_id) const;
    std::optional<boost::json::object> settings_of(const std::string& input) const;
    std::vector<std::string> input_names() const;

    // --- faults (by request type) --------------------------------------------------------------
    struct Fault {
        enum class Kind {
            Delay,      // answer after `delay`
            Silence,    // never answer
            Drop,       // close the connection (no close frame) on receipt
            Malformed,  // answer with text that is not JSON
            Refuse,     // answer with request status `code` and `comment` when given
            Reshape,    // answer success with `data` as responseData
        };
        Kind kind = Kind::Refuse;
        std::chrono::milliseconds delay{0};
        std::int64_t code = 0;
        std::optional<std::string> comment;
        boost::json::object data;
        int times = -1;  // how many requests it hits; -1 every one
    };
    void add_fault(const std::string& request_type, Fault fault);
    void clear_faults();
    // Refuses GetSceneItemTransform/GetSceneItemEnabled/GetInputSettings for one item or input.
    void refuse_for(const std::string& request_type, const std::string& input_or_item, std::int64_t code,
                    std::optional<std::string> comment);
    // Sends an unrelated event before every reply.
    void set_chatty(bool chatty);
    // Sends `text` as it is (a hostile event, say) `times` times before every reply; none: stop.
    void set_raw_event(std::optional<std::string> text, int times = 1);

    // --- log -----------------------------------------------------------------------------------
    struct Logged {
        std::string type;
        boost::json::object data;
    };
    std::vector<Logged> requests() const;
    std::vector<std::string> request_types() const;
    // The text of every message received after the handshake, readable or not.
    std::vector<std::string> texts_received() const;
    void clear_log();
    int connections_accepted() const;
    // Request messages received since the log was last cleared: a batch counts once.
    int round_trips() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace parvel::test
