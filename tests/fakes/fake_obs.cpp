/*
 * A fake obs-websocket server for tests: it listens on loopback, runs the Hello and Identify
 * handshake, and answers single requests and request batches from an in-memory model of scenes,
 * scene items and inputs. One io_context on its own thread runs the accept loop and every session
 * coroutine. The public setters and queries are called from the test thread and share Impl's state
 * with those coroutines under one mutex. Each request passes through handle or handle_batch, which
 * apply scripted faults and refusals before the per-type handler table. They return an Action
 * telling the session what to send, how long to wait first, or whether to go silent, drop the
 * connection or send a garbled reply.
 */
#include "tests/fakes/fake_obs.hpp"

#include "core/json/write.hpp"
#include "core/obs/client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace parvel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// An input's kind and the settings object that GetInputSettings hands back.
struct Input {
    std::string kind;
    json::object settings;
};

// One entry of a scene: an input by name, or a nested scene when is_scene is set; id is unique
// within its own scene only.
struct Item {
    std::int64_t id;
    std::string source;
    bool enabled;
    json::object transform;
    bool is_scene;
};

// next_id starts at 1 and only grows, so the ids of removed items are never handed out again in
// that scene.
struct Scene {
    std::vector<Item> items;
    std::int64_t next_id = 1;
};

// What a session does with one request.
struct Action {
    // Reply sends before, reply and after in that order; Silence sends nothing and keeps reading;
    // Drop closes the socket without a close frame; Malformed sends a truncated JSON text in place
    // of the reply.
    enum class Kind { Reply, Silence, Drop, Malformed } kind = Kind::Reply;
    // Waited before anything is sent; the sum of every Delay fault that matched.
    std::chrono::milliseconds delay{0};
    std::vector<std::string> before;  // events sent before the reply
    std::string reply;
    std::vector<std::string> after;  // events sent after the reply
};

// Any JSON number as a double. Non-numbers read as 0, including the nulls that operator[] inserts
// for missing keys.
double number_of(const json::value& v) {
    if (v.is_double()) return v.get_double();
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    return 0;
}

// Width and height are the source size less the crops, times the scale, with a negative cropped
// size clamped to 0. Example: sourceWidth 800, cropLeft 100, cropRight 50 and scaleX 2 give width
// (800 - 150) * 2 = 1300.
void recompute_size(json::object& t) {
    const double sw = number_of(t["sourceWidth"]), sh = number_of(t["sourceHeight"]);
    const double cl = number_of(t["cropLeft"]), cr = number_of(t["cropRight"]);
    const double ct = number_of(t["cropTop"]), cb = number_of(t["cropBottom"]);
    t["width"] = std::max(0.0, sw - cl - cr) * number_of(t["scaleX"]);
    t["height"] = std::max(0.0, sh - ct - cb) * number_of(t["scaleY"]);
}

// Starts at the origin with no crop and scale 1, so width and height equal the source size: 800 by
// 600 for an input created without a size.
json::object default_transform(double source_width, double source_height) {
    json::object t;
    t["alignment"] = 5;
    t["boundsAlignment"] = 0;
    t["boundsHeight"] = 0.0;
    t["boundsType"] = "OBS_BOUNDS_NONE";
    t["boundsWidth"] = 0.0;
    t["cropBottom"] = 0;
    t["cropLeft"] = 0;
    t["cropRight"] = 0;
    t["cropTop"] = 0;
    t["positionX"] = 0.0;
    t["positionY"] = 0.0;
    t["rotation"] = 0.0;
    t["scaleX"] = 1.0;
    t["scaleY"] = 1.0;
    t["sourceHeight"] = source_height;
    t["sourceWidth"] = source_width;
    recompute_size(t);
    return t;
}

// The frame shared by every reply and event, {d, op}, written through serialize_sorted.
std::string message(int op, json::object d) {
    json::object o;
    o["d"] = std::move(d);
    o["op"] = op;
    return parvel::json::serialize_sorted(o);
}

// Built outside the coroutines: GCC 12 miscompiles initializer lists inside them.
std::string hello_message(const std::string& version, bool auth, const std::string& challenge, const std::string& salt) {
    // Opcode 0; the authentication object is added only when auth is true, which the session
    // passes as whether a password is set.
    json::object hello{{"obsWebSocketVersion", version}, {"rpcVersion", 1}};
    if (auth) hello["authentication"] = json::object{{"challenge", challenge}, {"salt", salt}};
    return message(0, std::move(hello));
}

// Opcode 2, carrying the RPC version the session chose to report.
std::string identified_message(int rpc_version) {
    return message(2, json::object{{"negotiatedRpcVersion", rpc_version}});
}

}  // namespace

// Its coroutines and handlers hold it by plain pointer: the io_context it owns ends them, so nothing
// keeps it alive after the FakeObs is gone.
struct FakeObs::Impl {
    // Runs the accept loop, every session, and the tasks that stop and drop_connections post, all
    // on the one thread below.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    // Read back after bind, so a requested port of 0 yields the port the system picked.
    std::uint16_t port = 0;

    // Taken only around access to the model and never across a co_await, so one session's delay or
    // write does not hold up the others.
    mutable std::mutex mutex;  // guards everything below
    // Unset means the Hello carries no authentication object and Identify is not checked for one.
    std::optional<std::string> password;
    Handshake handshake = Handshake::Normal;
    // Used only by Handshake::CloseAfterHello.
    std::uint16_t close_code = 0;
    std::string close_reason;
    std::string obs_version = "29.0.2";
    std::string websocket_version = "5.1.0";
    std::int64_t base_width = 1920, base_height = 1080;
    bool studio_mode = false;
    // Both start as the one scene the constructor creates.
    std::string program_scene = "장면", preview_scene = "장면";
    // When set, scene replies carry only the older name field, without sceneName and sceneUuid.
    bool old_scene_fields = false;
    // When set, a CustomEvent goes out ahead of every reply.
    bool chatty = false;
    // Sent as-is, raw_event_times times, ahead of every reply; it is never validated.
    std::optional<std::string> raw_event;
    int raw_event_times = 1;
    // The only kinds CreateInput accepts; any other is refused with 605.
    std::vector<std::string> kinds{"browser_source", "image_source", "color_source_v3"};
    std::map<std::string, Scene> scenes;
    std::map<std::string, Input> inputs;
    // Keyed by request type; several faults for one type stack and are tried in the order they
    // were added.
    std::multimap<std::string, Fault> faults;
    struct ItemRefusal {
        std::string type, target;
        std::int64_t code;
        std::optional<std::string> comment;
    };
    // Each refuses one request type for one named input or item source, and is never used up.
    std::vector<ItemRefusal> refusals;
    // Every handled request's type and data, including requests inside batches and requests that a
    // fault answered.
    std::vector<Logged> log;
    // Every message text read after identification, including texts later rejected as undecodable.
    std::vector<std::string> texts;
    // One per request or batch message that reached a handler; a batch counts once.
    int messages = 0;
    // Connections accepted so far; the session also uses this count to vary its challenge.
    int accepted = 0;
    // Weak, so a session that has ended frees its stream; close_sessions skips entries that have
    // expired.
    std::list<std::weak_ptr<websocket::stream<tcp::socket>>> sessions;

    // The default scene exists from the start as both program and preview scene.
    Impl() { scenes["장면"]; }

    // --- request handling (under the mutex) ----------------------------------------------------

    // A request's status and data, before they are put into a reply.
    struct Outcome {
        json::object status;
        std::optional<json::object> data;
    };
    // Status code 100 with result true marks success.
    static Outcome success(json::object data) {
        json::object s;
        s["code"] = 100;
        s["result"] = true;
        return {std::move(s), std::move(data)};
    }
    // The status gets a comment field only when one is given.
    static Outcome failure(std::int64_t code, std::optional<std::string> comment) {
        json::object s;
        s["code"] = code;
        if (comment) s["comment"] = std::move(*comment);
        s["result"] = false;
        return {std::move(s), std::nullopt};
    }
    static Outcome missing(const char* field) {
        return failure(300, "Your request is missing the `" + std::string(field) + "` field.");
    }
    static Outcome not_found(std::string_view name) {
        return failure(600, "No source was found by the name of `" + std::string(name) + "`.");
    }

    // The requestStatus, requestType and responseData part shared by single responses and batch
    // results; a failure has no data, so it has no responseData.
    static json::object result_fields(const std::string& type, Outcome outcome) {
        json::object d;
        d["requestStatus"] = std::move(outcome.status);
        d["requestType"] = type;
        if (outcome.data) d["responseData"] = std::move(*outcome.data);
        return d;
    }
    // Opcode 7, tagged with the client's requestId.
    static std::string response(const std::string& type, const std::string& id, Outcome outcome) {
        auto d = result_fields(type, std::move(outcome));
        d["requestId"] = id;
        return message(7, std::move(d));
    }

    // Opcode 5; eventIntent is 1 whatever the event type.
    static std::string event(const std::string& type, json::object data) {
        json::object d;
        d["eventData"] = std::move(data);
        d["eventIntent"] = 1;
        d["eventType"] = type;
        return message(5, std::move(d));
    }

    // The field as a string, or null when it is absent or not a string; callers treat both cases
    // as missing.
    static const json::string* string_field(const json::object& data, const char* key) {
        const auto* v = data.if_contains(key);
        return v ? v->if_string() : nullptr;
    }

    // The first refusal matching both type and target, turned into a failure. Unlike counted
    // faults, it stays in force.
    std::optional<Outcome> refusal_for(const std::string& type, const std::string& target) {
        for (const auto& r : refusals)
            if (r.type == type && r.target == target) return failure(r.code, r.comment);
        return std::nullopt;
    }

    // old_key always carries the name; unless old_scene_fields is set, sceneName and a fixed
    // sceneUuid are added.
    json::object scene_fields(const std::string& name, const char* old_key) {
        json::object o;
        o[old_key] = name;
        if (!old_scene_fields) {
            o["sceneName"] = name;
            o["sceneUuid"] = "3b9ad4e8-6f0e-4c37-9a5e-0c2a7c1d0e11";
        }
        return o;
    }

    // The outcome of one request: a fault scripted for its type, else its handler's answer. Events
    // it causes go to `after`.
    struct Handled {
        Action::Kind kind = Action::Kind::Reply;
        std::chrono::milliseconds delay{0};
        Outcome outcome;
    };
    Handled handle_one(const std::string& type, const json::object& data, std::vector<std::string>& after) {
        // Logged before any fault applies, so a silenced, dropped or refused request still shows
        // in requests().
        log.push_back({type, data});
        Handled h;
        // Only faults for this type are tried. times 0 means used up, a positive count is spent
        // one at a time, and a negative count never runs out. Delays add up and the first fault of
        // any other kind ends the search; for example, a 50 ms Delay added before a Refuse gives
        // the refusal after 50 ms.
        for (auto it = faults.lower_bound(type); it != faults.upper_bound(type); ++it) {
            Fault& f = it->second;
            if (f.times == 0) continue;
            if (f.times > 0) --f.times;
            switch (f.kind) {
                case Fault::Kind::Delay: h.delay += f.delay; break;
                case Fault::Kind::Silence: h.kind = Action::Kind::Silence; return h;
                case Fault::Kind::Drop: h.kind = Action::Kind::Drop; return h;
                case Fault::Kind::Malformed: h.kind = Action::Kind::Malformed; return h;
                case Fault::Kind::Refuse: h.outcome = failure(f.code, f.comment); return h;
                // The scripted data is answered as success in place of the handler's, and the
                // model is left untouched.
                case Fault::Kind::Reshape: h.outcome = success(f.data); return h;
            }
        }
        const auto& table = handlers();
        const auto handler = table.find(type);
        // Types missing from the handler table are refused with 204.
        h.outcome = handler == table.end() ? failure(204, "Your request type is not valid.")
                                           : (this->*(handler->second))(data, after);
        return h;
    }

    // Queues the chatty CustomEvent and then the raw event ahead of the reply; with
    // raw_event_times 3 the raw text goes out three times.
    void unasked_events(Action& action) const {
        if (chatty) action.before.push_back(event("CustomEvent", json::object{{"note", "ignore me"}}));
        if (raw_event)
            for (int i = 0; i < raw_event_times; ++i) action.before.push_back(*raw_event);
    }

    // A RequestBatch: its requests one after the other, each answered in the results; a failure
    // stops the rest only with haltOnFailure. A request scripted to go silent, drop or garble
    // does that to the whole batch.
    Action handle_batch(const std::string& id, const json::object& d) {
        Action action;
        unasked_events(action);
        bool halt = false;
        // Only a JSON bool sets haltOnFailure; anything else leaves it false.
        if (const auto* h = d.if_contains("haltOnFailure"); h && h->is_bool()) halt = h->get_bool();
        json::array results;
        const auto* requests = d.if_contains("requests");
        // A missing or non-array requests field still gets an answer, with empty results.
        for (const auto& r : requests && requests->is_array() ? requests->get_array() : json::array{}) {
            // Non-object entries get no result, so results can be shorter than requests.
            if (!r.is_object()) continue;
            const auto* type = string_field(r.get_object(), "requestType");
            const std::string type_text = type ? std::string(*type) : std::string();
            json::object data;
            if (const auto* rd = r.get_object().if_contains("requestData"); rd && rd->is_object()) data = rd->get_object();
            Handled h;
            // An entry without a requestType gets a 203 failure in its result, where a single
            // request would close the connection.
            if (type == nullptr) h.outcome = failure(203, "Your request is missing a `requestType`");
            else h = handle_one(type_text, data, action.after);
            // Delays of all requests so far add up; two entries delayed 100 ms each hold the batch
            // reply for 200 ms.
            action.delay += h.delay;
            // A request scripted to go silent, drop or garble ends the batch at once and discards
            // the results gathered so far.
            if (h.kind != Action::Kind::Reply) {
                action.kind = h.kind;
                return action;
            }
            // Read before the outcome is moved into the result on the next line.
            const bool failed = !h.outcome.status["result"].as_bool();
            auto one = result_fields(type_text, std::move(h.outcome));
            // A result echoes a requestId only when its entry had one.
            if (const auto* rid = string_field(r.get_object(), "requestId")) one["requestId"] = *rid;
            results.push_back(std::move(one));
            // The failing request keeps its result; later entries are neither handled nor logged.
            if (failed && halt) break;
        }
        json::object out;
        out["requestId"] = id;
        out["results"] = std::move(results);
        // Opcode 9, carrying the batch's own requestId.
        action.reply = message(9, std::move(out));
        return action;
    }

    // A reply is built only for Kind::Reply; for the other kinds the session acts on action.kind
    // alone.
    Action handle(const std::string& type, const std::string& id, const json::object& data) {
        Action action;
        unasked_events(action);
        auto h = handle_one(type, data, action.after);
        action.kind = h.kind;
        action.delay = h.delay;
        if (h.kind == Action::Kind::Reply) action.reply = response(type, id, std::move(h.outcome));
        return action;
    }

    // --- one handler per request type, as obs-websocket dispatches -----------------------------

    using Handler = Outcome (Impl::*)(const json::object& data, std::vector<std::string>& after);
    // Built once, on first use, and shared by all sessions.
    static const std::map<std::string, Handler, std::less<>>& handlers() {
        static const std::map<std::string, Handler, std::less<>> table{
            {"GetVersion", &Impl::get_version},
            {"GetStudioModeEnabled", &Impl::get_studio_mode_enabled},
            {"GetCurrentProgramScene", &Impl::get_current_program_scene},
            {"GetCurrentPreviewScene", &Impl::get_current_preview_scene},
            {"GetVideoSettings", &Impl::get_video_settings},
            {"GetSceneItemList", &Impl::get_scene_item_list},
            {"GetInputSettings", &Impl::get_input_settings},
            {"GetSceneItemTransform", &Impl::get_scene_item_transform},
            {"GetSceneItemEnabled", &Impl::get_scene_item_enabled},
            {"SetSceneItemTransform", &Impl::set_scene_item_transform},
            {"CreateInput", &Impl::create_input},
            {"RemoveInput", &Impl::remove_input},
        };
        return table;
    }

    Outcome get_version(const json::object&, std::vector<std::string>&) {
        // Every field is fixed except the two versions, which set_versions changes.
        return success(json::object{{"availableRequests", json::array{"GetVersion", "CreateInput"}},
                                    {"obsVersion", obs_version},
                                    {"obsWebSocketVersion", websocket_version},
                                    {"platform", "ubuntu"},
                                    {"platformDescription", "Debian GNU/Linux 12 (bookworm)"},
                                    {"rpcVersion", 1},
                                    {"supportedImageFormats", json::array{"png", "jpg"}}});
    }

    Outcome get_studio_mode_enabled(const json::object&, std::vector<std::string>&) {
        return success(json::object{{"studioModeEnabled", studio_mode}});
    }

    Outcome get_current_program_scene(const json::object&, std::vector<std::string>&) {
        return success(scene_fields(program_scene, "currentProgramSceneName"));
    }

    Outcome get_current_preview_scene(const json::object&, std::vector<std::string>&) {
        // Without studio mode the request fails with 506 and no comment.
        if (!studio_mode) return failure(506, std::nullopt);
        return success(scene_fields(preview_scene, "currentPreviewSceneName"));
    }

    Outcome get_video_settings(const json::object&, std::vector<std::string>&) {
        return success(json::object{{"baseHeight", base_height},
                                    {"baseWidth", base_width},
                                    {"fpsDenominator", 1},
                                    {"fpsNumerator", 30},
                                    {"outputHeight", 720},
                                    {"outputWidth", 1280}});
    }

    // Items are listed in insertion order, with sceneItemIndex counted from 0. Nested scenes show
    // inputKind null and isGroup false; inputs show their kind and isGroup null.
    Outcome get_scene_item_list(const json::object& data, std::vector<std::string>&) {
        const auto* scene_name = string_field(data, "sceneName");
        if (scene_name == nullptr) return missing("sceneName");
        const auto scene = scenes.find(std::string(*scene_name));
        if (scene == scenes.end()) return not_found(*scene_name);
        json::array items;
        std::int64_t index = 0;
        for (const auto& item : scene->second.items) {
            json::object o;
            o["inputKind"] = item.is_scene ? json::value(nullptr) : json::value(inputs[item.source].kind);
            o["isGroup"] = item.is_scene ? json::value(false) : json::value(nullptr);
            o["sceneItemBlendMode"] = "OBS_BLEND_NORMAL";
            o["sceneItemEnabled"] = item.enabled;
            o["sceneItemId"] = item.id;
            o["sceneItemIndex"] = index++;
            o["sceneItemLocked"] = false;
            o["sceneItemTransform"] = item.transform;
            o["sourceName"] = item.source;
            o["sourceType"] = item.is_scene ? "OBS_SOURCE_TYPE_SCENE" : "OBS_SOURCE_TYPE_INPUT";
            items.push_back(std::move(o));
        }
        return success(json::object{{"sceneItems", std::move(items)}});
    }

    // The refusal is checked before existence, so it applies even to a name with no input.
    Outcome get_input_settings(const json::object& data, std::vector<std::string>&) {
        const auto* name = string_field(data, "inputName");
        if (name == nullptr) return missing("inputName");
        if (auto refused = refusal_for("GetInputSettings", std::string(*name))) return std::move(*refused);
        const auto input = inputs.find(std::string(*name));
        if (input == inputs.end()) return not_found(*name);
        return success(json::object{{"inputKind", input->second.kind}, {"inputSettings", input->second.settings}});
    }

    // The scene item a request addresses by "sceneName" and "sceneItemId", or why there is none;
    // a scripted refusal of `type` for the item's source counts as none.
    Item* find_item(const std::string& type, const json::object& data, Outcome& why) {
        const auto* scene_name = string_field(data, "sceneName");
        if (scene_name == nullptr) {
            why = missing("sceneName");
            return nullptr;
        }
        const auto scene = scenes.find(std::string(*scene_name));
        if (scene == scenes.end()) {
            why = not_found(*scene_name);
            return nullptr;
        }
        const auto* id = data.if_contains("sceneItemId");
        if (id == nullptr || !(id->is_int64() || id->is_uint64())) {
            why = missing("sceneItemId");
            return nullptr;
        }
        // Unsigned ids are cast to signed for comparison with Item::id.
        const std::int64_t wanted = id->is_int64() ? id->get_int64() : static_cast<std::int64_t>(id->get_uint64());
        for (auto& item : scene->second.items)
            if (item.id == wanted) {
                if (auto refused = refusal_for(type, item.source)) {
                    why = std::move(*refused);
                    return nullptr;
                }
                return &item;
            }
        why = failure(600, "No scene items were found in the specified scene by that ID or offset.");
        return nullptr;
    }

    Outcome get_scene_item_transform(const json::object& data, std::vector<std::string>&) {
        // find_item sets why whenever it returns null.
        Outcome why;
        const Item* item = find_item("GetSceneItemTransform", data, why);
        if (item == nullptr) return why;
        return success(json::object{{"sceneItemTransform", item->transform}});
    }

    Outcome get_scene_item_enabled(const json::object& data, std::vector<std::string>&) {
        Outcome why;
        const Item* item = find_item("GetSceneItemEnabled", data, why);
        if (item == nullptr) return why;
        return success(json::object{{"sceneItemEnabled", item->enabled}});
    }

    Outcome set_scene_item_transform(const json::object& data, std::vector<std::string>&) {
        Outcome why;
        Item* item = find_item("SetSceneItemTransform", data, why);
        if (item == nullptr) return why;
        const auto* change = data.if_contains("sceneItemTransform");
        if (change == nullptr || !change->is_object()) return missing("sceneItemTransform");
        for (const auto& kv : change->get_object()) {
            const auto* old = item->transform.if_contains(kv.key());
            if (old == nullptr) continue;  // OBS ignores keys it does not know
            // A string may only replace a string and a number only a number. Anything else fails
            // with 401 and stops the loop, and keys applied before it stay changed.
            if (old->is_string() != kv.value().is_string() || (!kv.value().is_number() && !kv.value().is_string()))
                return failure(401, "The field value of `" + std::string(kv.key()) + "` has the wrong type.");
            // OBS keeps integers for crops and alignment and decimals for the rest.
            if (old->is_double()) item->transform[kv.key()] = number_of(kv.value());
            else if (old->is_string()) item->transform[kv.key()] = kv.value();
            else item->transform[kv.key()] = static_cast<std::int64_t>(number_of(kv.value()));
        }
        // Sizes are recomputed from the merged fields, so a width or height sent in the change is
        // overwritten. Example: scaleX 0.5 on an 800-wide source gives width 400.
        recompute_size(item->transform);
        return success(json::object{});
    }

    // Validation runs before anything is created: missing fields, unknown scene, a name already
    // used by an input or a scene (601), then an unsupported kind (605).
    Outcome create_input(const json::object& data, std::vector<std::string>& after) {
        const auto* scene_name = string_field(data, "sceneName");
        const auto* name = string_field(data, "inputName");
        const auto* kind = string_field(data, "inputKind");
        if (scene_name == nullptr) return missing("sceneName");
        if (name == nullptr) return missing("inputName");
        if (kind == nullptr) return missing("inputKind");
        if (scenes.find(std::string(*scene_name)) == scenes.end()) return not_found(*scene_name);
        if (inputs.count(std::string(*name)) || scenes.count(std::string(*name)))
            return failure(601, "A source already exists by that input name.");
        if (std::find(kinds.begin(), kinds.end(), std::string(*kind)) == kinds.end())
            return failure(605,
                           "Your specified input kind is not supported by OBS. Check that your specified kind is "
                           "properly versioned and that any necessary plugins are loaded.");
        json::object settings;
        if (const auto* s = data.if_contains("inputSettings"); s && s->is_object()) settings = s->get_object();
        bool enabled = true;
        // Enabled unless sceneItemEnabled is a bool saying otherwise.
        if (const auto* e = data.if_contains("sceneItemEnabled"); e && e->is_bool()) enabled = e->get_bool();
        const std::int64_t item_id = add_locked(std::string(*scene_name), std::string(*name), std::string(*kind),
                                                std::move(settings), {}, enabled);
        // Both creation events are queued in after, so they reach the client after the reply,
        // InputCreated first.
        after.push_back(event("InputCreated", json::object{{"inputName", *name}, {"inputKind", *kind}}));
        after.push_back(event("SceneItemCreated",
                              json::object{{"sceneName", *scene_name}, {"sourceName", *name}, {"sceneItemId", item_id}}));
        return success(json::object{{"sceneItemId", item_id}});
    }

    // Removes the input and every item showing it in any scene; a nested-scene item with the same
    // name is kept. No event is sent.
    Outcome remove_input(const json::object& data, std::vector<std::string>&) {
        const auto* name = string_field(data, "inputName");
        if (name == nullptr) return missing("inputName");
        if (inputs.erase(std::string(*name)) == 0) return not_found(*name);
        for (auto& [scene_name, scene] : scenes)
            std::erase_if(scene.items, [&](const Item& item) { return !item.is_scene && item.source == *name; });
        return success(json::object{});
    }

    // The caller holds the mutex. Creates the scene if it is missing, sets or replaces the input,
    // and appends an item sized from the settings' width and height, or 800 by 600 without them.
    std::int64_t add_locked(const std::string& scene_name, const std::string& name, const std::string& kind,
                            json::object settings, const json::object& overrides, bool enabled) {
        auto& scene = scenes[scene_name];
        const double w = settings.contains("width") ? number_of(settings["width"]) : 800.0;
        const double h = settings.contains("height") ? number_of(settings["height"]) : 600.0;
        inputs[name] = Input{kind, std::move(settings)};
        auto transform = default_transform(w, h);
        // Overrides go in, the size is recomputed from them, and then any width or height override
        // is put back. Example: scaleX 2 on an 800-wide source gives width 1600, but a width
        // override of 10 stays 10.
        for (const auto& kv : overrides) transform[kv.key()] = kv.value();
        recompute_size(transform);
        for (const auto& kv : overrides)
            if (kv.key() == "width" || kv.key() == "height") transform[kv.key()] = kv.value();
        // Ids come from the scene's counter, so the first item in a fresh scene gets 1.
        const auto item_id = scene.next_id++;
        scene.items.push_back(Item{item_id, name, enabled, std::move(transform), false});
        return item_id;
    }

    // --- the server ----------------------------------------------------------------------------

    using Ws = websocket::stream<tcp::socket>;

    // Every message goes out as a text frame; errors land in ec rather than being thrown.
    static asio::awaitable<void> send(Ws& ws, const std::string& text, error_code& ec) {
        ws.text(true);
        co_await ws.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    }

    // Sends a close frame with this code and reason; a failed close is ignored.
    asio::awaitable<void> close_with(Ws& ws, std::uint16_t code, std::string reason) {
        error_code ec;
        websocket::close_reason why;
        why.code = code;
        why.reason = reason;
        co_await ws.async_close(why, asio::redirect_error(asio::use_awaitable, ec));
    }

    // One connection from the HTTP upgrade to its end. The stream is owned here and listed weakly,
    // so close_sessions can shut it from the io thread.
    asio::awaitable<void> session(tcp::socket socket) {
        auto ws = std::make_shared<Ws>(std::move(socket));
        {
            std::lock_guard lock(mutex);
            ++accepted;
            sessions.push_back(ws);
        }
        error_code ec;
        // Like OBS, answer the JSON subprotocol when the client asks for it.
        beast::flat_buffer upgrade_buffer;
        beast::http::request<beast::http::string_body> upgrade;
        co_await beast::http::async_read(ws->next_layer(), upgrade_buffer, upgrade,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        // Matched by substring anywhere in the offered protocol list.
        const bool json_protocol =
            upgrade[beast::http::field::sec_websocket_protocol].find("obswebsocket.json") != beast::string_view::npos;
        ws->set_option(websocket::stream_base::decorator([json_protocol](websocket::response_type& res) {
            if (json_protocol) res.set(beast::http::field::sec_websocket_protocol, "obswebsocket.json");
        }));
        co_await ws->async_accept(upgrade, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        ws->auto_fragment(false);  // like OBS, a whole message in one frame

        // Copied under the lock once per connection, so later changes apply only to connections
        // made afterwards.
        Handshake mode;
        std::optional<std::string> pw;
        std::string websocket_ver;
        {
            std::lock_guard lock(mutex);
            mode = handshake;
            pw = password;
            websocket_ver = websocket_version;
        }
        beast::flat_buffer buffer;
        // NoHello sends nothing, waits for one message or the connection's end, then ends the
        // session and releases the stream.
        if (mode == Handshake::NoHello) {
            co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }

        // The same salt is used on every connection.
        const std::string salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
        // The challenge ends with the connection count, so the expected authentication string
        // differs from one connection to the next.
        const std::string challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS" + std::to_string(accepted) + "=";
        co_await send(*ws, hello_message(websocket_ver, pw.has_value(), challenge, salt), ec);
        if (ec) co_return;

        co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        // Parse failures go to ec instead of throwing.
        auto identify = json::parse(beast::buffers_to_string(buffer.data()), ec);
        buffer.clear();
        if (ec || !identify.is_object() || identify.as_object().if_contains("op") == nullptr ||
            !identify.as_object()["op"].is_int64() || !identify.as_object().contains("d") ||
            !identify.as_object()["d"].is_object()) {
            co_return co_await close_with(*ws, 4002, "Unable to decode message.");
        }
        // Close codes follow check order: undecodable (4002), then a non-Identify op (4007), then
        // the scripted modes, then rpcVersion (4003, 4010), then authentication (4009).
        if (identify.as_object()["op"].get_int64() != 1)
            co_return co_await close_with(*ws, 4007, "You attempted to send a non-Identify message while not identified.");
        // A valid Identify gets no Identified; the session waits for one more message and ends.
        if (mode == Handshake::SilentIdentify) {
            co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        // Closes with the scripted code and reason once an Identify arrives, before its contents
        // are checked.
        if (mode == Handshake::CloseAfterHello) co_return co_await close_with(*ws, close_code, close_reason);
        const auto& d = identify.as_object()["d"].as_object();
        const auto* rpc = d.if_contains("rpcVersion");
        if (rpc == nullptr || !rpc->is_int64()) co_return co_await close_with(*ws, 4003, "Your payload's data is missing an `rpcVersion`.");
        if (rpc->get_int64() != 1)
            co_return co_await close_with(*ws, 4010, "You requested an unsupported RPC version.");
        // The client's string must equal obs_auth_string of the password, this salt and this
        // connection's challenge.
        if (pw) {
            const auto* auth = d.if_contains("authentication");
            if (auth == nullptr || !auth->is_string() ||
                std::string(auth->get_string()) != obs::obs_auth_string(*pw, salt, challenge))
                co_return co_await close_with(*ws, 4009, "Authentication failed.");
        }
        // NegotiateOther reports RPC version 2 in Identified, although the Identify asked for 1
        // and was accepted.
        co_await send(*ws, identified_message(mode == Handshake::NegotiateOther ? 2 : 1), ec);
        if (ec) co_return;

        for (;;) {
            co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            const std::string text = beast::buffers_to_string(buffer.data());
            buffer.clear();
            {
                std::lock_guard lock(mutex);
                // Recorded before parsing, so undecodable texts also appear in texts_received().
                texts.push_back(text);
            }
            auto msg = json::parse(text, ec);
            if (ec || !msg.is_object()) co_return co_await close_with(*ws, 4002, "Unable to decode message.");
            auto& o = msg.as_object();
            const auto* op = o.if_contains("op");
            const std::int64_t opcode = op && op->is_int64() ? op->get_int64() : -1;
            // After identification only opcodes 6 and 8 are accepted; 8 goes to handle_batch and 6
            // to handle, and any other op closes with 4006.
            if ((opcode != 6 && opcode != 8) || !o.contains("d") || !o["d"].is_object())
                co_return co_await close_with(*ws, 4006, "Unknown OpCode.");
            auto& rd = o["d"].as_object();
            const auto* type = string_field(rd, "requestType");
            const auto* id = string_field(rd, "requestId");
            // A batch needs only a requestId; a single request also needs a requestType.
            if ((opcode == 6 && type == nullptr) || id == nullptr)
                co_return co_await close_with(*ws, 4003, "Your request is missing a field.");
            json::object data;
            if (auto* rdata = rd.if_contains("requestData"); rdata && rdata->is_object()) data = rdata->get_object();

            Action action;
            {
                std::lock_guard lock(mutex);
                ++messages;
                // The model is read and changed under the lock, which is released before any delay
                // or write.
                action = opcode == 8 ? handle_batch(std::string(*id), rd)
                                     : handle(std::string(*type), std::string(*id), data);
            }
            // The wait suspends only this session; other sessions on the io thread keep being
            // served.
            if (action.delay.count() > 0) {
                asio::steady_timer timer(ws->get_executor());
                timer.expires_after(action.delay);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            switch (action.kind) {
                // No reply and no events are sent; the loop reads the next message.
                case Action::Kind::Silence: continue;
                // Closes the TCP socket directly, so the client sees the connection end with no
                // close frame.
                case Action::Kind::Drop: ws->next_layer().close(ec); co_return;
                // Replaces the reply with truncated JSON; events queued before and after are still
                // sent around it.
                case Action::Kind::Malformed: action.reply = "{\"op\": 7, \"d\": {\"requestId\": "; break;
                case Action::Kind::Reply: break;
            }
            // ec is checked once, after the events before, the reply and the events after have all
            // been written.
            for (const auto& e : action.before) co_await send(*ws, e, ec);
            co_await send(*ws, action.reply, ec);
            for (const auto& e : action.after) co_await send(*ws, e, ec);
            if (ec) co_return;
        }
    }

    // Accepts until stop closes the acceptor, giving each connection its own detached session on
    // the same io_context.
    asio::awaitable<void> accept_loop() {
        for (;;) {
            error_code ec;
            tcp::socket socket(io);
            co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            // Turns off Nagle's algorithm so small replies are not held back; a failure to set it
            // is ignored.
            socket.set_option(tcp::no_delay(true), ec);
            asio::co_spawn(io, session(std::move(socket)), asio::detached);
        }
    }

    // Shuts down and closes every stream still alive, so their pending reads fail and the sessions
    // end. Runs on the io thread, where stop and drop_connections post it.
    void close_sessions() {
        std::lock_guard lock(mutex);
        for (auto& weak : sessions)
            if (auto ws = weak.lock()) {
                error_code ec;
                ws->next_layer().shutdown(tcp::socket::shutdown_both, ec);
                ws->next_layer().close(ec);
            }
        sessions.clear();
    }
};

// Binds to loopback on the given port, or a free one for 0, and records the real port. The socket
// is listening before the constructor returns, so a client may connect at once.
FakeObs::FakeObs(std::uint16_t port) : impl_(std::make_shared<Impl>()) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
    // The thread holds a raw pointer; stop joins it before impl_ can be released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeObs::~FakeObs() { stop(); }

// A second call returns at once because the thread is no longer joinable. The closing work is
// posted so the acceptor and sockets are touched only on the io thread; io.stop then ends run.
void FakeObs::stop() {
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->io, [impl = impl_.get()] {
        error_code ec;
        impl->acceptor.close(ec);
        impl->close_sessions();
        impl->io.stop();
    });
    impl_->thread.join();
}

// Closes current connections but keeps listening, so a client can reconnect and is counted again.
// Returns before the closing has run.
void FakeObs::drop_connections() {
    asio::post(impl_->io, [impl = impl_.get()] { impl->close_sessions(); });
}

std::uint16_t FakeObs::port() const { return impl_->port; }

// Every accessor below takes the model's mutex, so tests may call them while sessions run.
#define FAKE_LOCK std::lock_guard lock(impl_->mutex)

void FakeObs::set_password(std::optional<std::string> password) {
    FAKE_LOCK;
    impl_->password = std::move(password);
}
void FakeObs::set_handshake(Handshake mode, std::uint16_t close_code, std::string close_reason) {
    FAKE_LOCK;
    impl_->handshake = mode;
    impl_->close_code = close_code;
    impl_->close_reason = std::move(close_reason);
}
void FakeObs::set_versions(std::string obs_version, std::string websocket_version) {
    FAKE_LOCK;
    impl_->obs_version = std::move(obs_version);
    impl_->websocket_version = std::move(websocket_version);
}
void FakeObs::set_canvas(std::int64_t base_width, std::int64_t base_height) {
    FAKE_LOCK;
    impl_->base_width = base_width;
    impl_->base_height = base_height;
}
void FakeObs::set_studio_mode(bool on) {
    FAKE_LOCK;
    impl_->studio_mode = on;
}
void FakeObs::add_scene(const std::string& name) {
    FAKE_LOCK;
    // operator[] creates the scene when it is absent and leaves an existing one unchanged.
    impl_->scenes[name];
}
void FakeObs::set_program_scene(const std::string& name) {
    FAKE_LOCK;
    // Setting the program or preview scene also creates it.
    impl_->scenes[name];
    impl_->program_scene = name;
}
void FakeObs::set_preview_scene(const std::string& name) {
    FAKE_LOCK;
    impl_->scenes[name];
    impl_->preview_scene = name;
}
void FakeObs::set_old_scene_fields(bool old) {
    FAKE_LOCK;
    impl_->old_scene_fields = old;
}
void FakeObs::set_input_kinds(std::vector<std::string> kinds) {
    FAKE_LOCK;
    impl_->kinds = std::move(kinds);
}
// The fields in transform override the default transform; see add_locked for how width and height
// are kept.
std::int64_t FakeObs::add_input(const std::string& scene, const std::string& name, const std::string& kind,
                                boost::json::object settings, boost::json::object transform, bool enabled) {
    FAKE_LOCK;
    return impl_->add_locked(scene, name, kind, std::move(settings), transform, enabled);
}
// Creates either scene when it is missing and appends an enabled item for the nested scene, sized
// as a 1920 by 1080 source.
std::int64_t FakeObs::add_nested_scene(const std::string& scene, const std::string& nested) {
    FAKE_LOCK;
    impl_->scenes[nested];
    auto& s = impl_->scenes[scene];
    const auto id = s.next_id++;
    s.items.push_back(Item{id, nested, true, default_transform(1920, 1080), true});
    return id;
}
// A copy of the item's transform, or none when the scene or the id is unknown.
std::optional<boost::json::object> FakeObs::transform_of(const std::string& scene, std::int64_t item_id) const {
    FAKE_LOCK;
    const auto it = impl_->scenes.find(scene);
    if (it == impl_->scenes.end()) return std::nullopt;
    for (const auto& item : it->second.items)
        if (item.id == item_id) return item.transform;
    return std::nullopt;
}
std::optional<boost::json::object> FakeObs::settings_of(const std::string& input) const {
    FAKE_LOCK;
    const auto it = impl_->inputs.find(input);
    if (it == impl_->inputs.end()) return std::nullopt;
    return it->second.settings;
}
// In key order, as the map keeps them.
std::vector<std::string> FakeObs::input_names() const {
    FAKE_LOCK;
    std::vector<std::string> names;
    for (const auto& [name, input] : impl_->inputs) names.push_back(name);
    return names;
}
// Faults for one type stack in the order they are added; see handle_one.
void FakeObs::add_fault(const std::string& request_type, Fault fault) {
    FAKE_LOCK;
    impl_->faults.emplace(request_type, std::move(fault));
}
// Refusals are cleared too, but the log and the counts are not.
void FakeObs::clear_faults() {
    FAKE_LOCK;
    impl_->faults.clear();
    impl_->refusals.clear();
}
void FakeObs::refuse_for(const std::string& request_type, const std::string& input_or_item, std::int64_t code,
                         std::optional<std::string> comment) {
    FAKE_LOCK;
    impl_->refusals.push_back({request_type, input_or_item, code, std::move(comment)});
}
void FakeObs::set_chatty(bool chatty) {
    FAKE_LOCK;
    impl_->chatty = chatty;
}
// Applies to every reply until changed; none stops it.
void FakeObs::set_raw_event(std::optional<std::string> text, int times) {
    FAKE_LOCK;
    impl_->raw_event = std::move(text);
    impl_->raw_event_times = times;
}
std::vector<FakeObs::Logged> FakeObs::requests() const {
    FAKE_LOCK;
    return impl_->log;
}
std::vector<std::string> FakeObs::request_types() const {
    FAKE_LOCK;
    std::vector<std::string> types;
    for (const auto& l : impl_->log) types.push_back(l.type);
    return types;
}
std::vector<std::string> FakeObs::texts_received() const {
    FAKE_LOCK;
    return impl_->texts;
}
// Resets the log, the texts and the round-trip count; connections_accepted keeps its count.
void FakeObs::clear_log() {
    FAKE_LOCK;
    impl_->log.clear();
    impl_->texts.clear();
    impl_->messages = 0;
}
// One per request or batch message handled, not one per request inside a batch.
int FakeObs::round_trips() const {
    FAKE_LOCK;
    return impl_->messages;
}
int FakeObs::connections_accepted() const {
    FAKE_LOCK;
    return impl_->accepted;
}

}  // namespace parvel::test
