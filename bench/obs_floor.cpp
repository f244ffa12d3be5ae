/*
 * Runs a blocking obs-websocket client and the two obs_add request sequences used as the benchmark
 * floor. Impl owns the socket, one output string and a fixed arena that every reply is parsed
 * into. call and call_batch build their JSON by hand into `text`, write it, and have receive()
 * read until a message of the expected op arrives, releasing the arena first. The constructor must
 * finish its Hello, Identify, Identified exchange before any call. outcome() and data_of() reduce
 * a reply to responseData or null, and need() turns null into a throw.
 */
#include "bench/obs_floor.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <stdexcept>

namespace parvel::bench {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;

// Protocol and content failures found here surface as std::runtime_error prefixed with "floor
// client: ".
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("floor client: " + what); }

}  // namespace

struct FloorClient::Impl {
    // 4 << 20 is 4,194,304 bytes handed to the arena up front; past that, monotonic_resource takes
    // more memory from its upstream resource rather than failing.
    static constexpr std::size_t kArenaBytes = 4 << 20;  // more than the largest reply at 100 sources

    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    boost::beast::flat_buffer buffer;
    // new_id pre-increments, so the first request after the handshake carries id "1".
    std::uint64_t next_id = 0;
    std::string id, text;  // of the request in flight
    // Reused for every append, so no serializer is built per request.
    json::serializer serializer;
    // The reply in flight lives in the arena; both are reused for every message.
    std::unique_ptr<unsigned char[]> arena_bytes{new unsigned char[kArenaBytes]};
    // Declared after arena_bytes because members initialize in declaration order, and the arena
    // needs arena_bytes.get() to be valid.
    json::monotonic_resource arena{arena_bytes.get(), kArenaBytes};
    json::parser parser;
    // Holds the parsed reply; its memory lives in the arena, so it must be destroyed before the
    // arena is released.
    std::optional<json::value> message;

    // Serializes `o` onto the end of `text` 4096 bytes at a time; read() fills `chunk` and returns
    // the part it wrote.
    void append(const json::object& o) {
        serializer.reset(&o);
        char chunk[4096];
        while (!serializer.done()) text.append(serializer.read(chunk));
    }

    // Writes `s` as a quoted JSON string, so a request type with quotes or backslashes is escaped
    // rather than breaking the hand-built text.
    void append(std::string_view s) {
        serializer.reset(s);
        char chunk[4096];
        while (!serializer.done()) text.append(serializer.read(chunk));
    }

    // Each request or batch gets a fresh id, which receive() later compares with the reply's
    // requestId.
    void new_id() { id = std::to_string(++next_id); }

    // Sends the whole of `text` as one frame, a text frame since the constructor set
    // ws.text(true).
    void send() { ws.write(asio::buffer(text)); }

    // The "d" of the next message of `op` (with the request id, when `match`); events before it are
    // dropped.
    const json::object& receive(int op, bool match) {
        // Repeats only when an event (op 5) arrives; every other outcome returns or throws.
        for (;;) {
            // Cleared first so the buffer holds only the frame about to be read.
            buffer.clear();
            ws.read(buffer);
            // Order matters: the old value is dropped, then release() frees all the arena held,
            // which is what invalidates references returned by the previous call.
            message.reset();
            arena.release();
            // A storage_ptr built from a raw resource pointer does not own it, so the arena
            // outlives every parse.
            parser.reset(json::storage_ptr(&arena));
            const auto bytes = buffer.cdata();
            boost::system::error_code ec;
            // This parser expects a complete JSON text, so a partial frame or trailing bytes set
            // ec.
            parser.write(static_cast<const char*>(bytes.data()), bytes.size(), ec);
            if (ec) fail("undecodable message");
            message.emplace(parser.release());
            const auto* o = message->if_object();
            const auto* got = o ? o->if_contains("op") : nullptr;
            const auto* d = o ? o->if_contains("d") : nullptr;
            // Every message must be an object with an integer "op" and an object "d"; any other
            // shape throws.
            if (got == nullptr || !got->is_int64() || d == nullptr || !d->is_object()) fail("undecodable message");
            if (got->get_int64() == 5) continue;
            // A message of any other op throws, for example an op 9 batch reply while waiting for
            // op 7.
            if (got->get_int64() != op) fail("unexpected op " + std::to_string(got->get_int64()));
            const auto& data = d->get_object();
            // Hello and Identified carry no requestId, so those receives pass match = false.
            if (match) {
                const auto* rid = data.if_contains("requestId");
                if (rid == nullptr || !rid->is_string() || rid->get_string() != id) fail("reply to another request");
            }
            return data;
        }
    }
};

FloorClient::FloorClient(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    auto& ws = impl_->ws;
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // Disables Nagle's algorithm so each small request goes out at once instead of waiting to
    // coalesce.
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws.text(true);
    // A Hello (op 0) whose d holds "authentication" needs a password, which this client cannot
    // give.
    if (impl_->receive(0, false).contains("authentication")) fail("OBS asks for a password");
    // eventSubscriptions 0 asks for no events; receive() still drops any that arrive.
    impl_->text = R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":0}})";
    impl_->send();
    // The Identified (op 2) contents are not needed, only its arrival.
    impl_->receive(2, false);
}

FloorClient::~FloorClient() {
    boost::system::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed close is ignored.
    impl_->ws.close(websocket::close_code::normal, ec);
}

namespace {

// The responseData of a reply or batch result (an empty object when it has none), or null when
// OBS refused the request.
const json::object* outcome(const json::object& r) {
    // Static, so the pointer returned for a reply without responseData stays valid after the reply
    // is gone.
    static const json::object none;
    const auto* status = r.if_contains("requestStatus");
    const auto* ok = status && status->is_object() ? status->get_object().if_contains("result") : nullptr;
    // A missing or non-bool status throws, while a refusal (false) returns null and leaves the
    // decision to the caller.
    if (ok == nullptr || !ok->is_bool()) fail("reply without a status");
    if (!ok->get_bool()) return nullptr;
    const auto* data = r.if_contains("responseData");
    return data && data->is_object() ? &data->get_object() : &none;
}

}  // namespace

const json::object* FloorClient::data_of(const json::value& result) {
    // A batch result that is not an object throws instead of returning null.
    if (!result.is_object()) fail("undecodable batch result");
    return outcome(result.get_object());
}

// Builds {"op":6,"d":{"requestType":…,"requestId":"<id>","requestData":…}}; the first call after
// connecting sends requestId "1".
const json::object* FloorClient::call(std::string_view type, const json::object& data) {
    auto& m = *impl_;
    m.new_id();
    m.text.assign(R"({"op":6,"d":{"requestType":)");
    m.append(type);
    m.text.append(R"(,"requestId":")").append(m.id).append(R"(","requestData":)");
    m.append(data);
    m.text.append("}}");
    m.send();
    // The reply must be op 7 carrying this request's id.
    return outcome(m.receive(7, true));
}

// Sends op 8 with executionType 0 and haltOnFailure false, so every request runs even when an
// earlier one is refused.
const json::array& FloorClient::call_batch(const std::vector<std::pair<std::string_view, json::object>>& requests) {
    auto& m = *impl_;
    m.new_id();
    m.text.assign(R"({"op":8,"d":{"requestId":")").append(m.id);
    m.text.append(R"(","haltOnFailure":false,"executionType":0,"requests":[)");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // A comma precedes every element but the first, giving [{…},{…}].
        m.text.append(i == 0 ? R"({"requestType":)" : R"(,{"requestType":)");
        m.append(requests[i].first);
        m.text.append(R"(,"requestData":)");
        m.append(requests[i].second);
        m.text.append("}");
    }
    m.text.append("]}}");
    m.send();
    const auto& reply = m.receive(9, true);
    const auto* results = reply.if_contains("results");
    // The result count must equal the request count, so callers may index results[i] against
    // requests[i].
    if (results == nullptr || !results->is_array() || results->get_array().size() != requests.size())
        fail("batch reply without a result per request");
    // Points into the arena and is valid only until the next call or batch.
    return results->get_array();
}

namespace {

const json::object& need(const json::object* reply, const char* what) {
    if (reply == nullptr) fail(std::string(what) + " refused");
    return *reply;
}

// obs-websocket before 5.4 names the scene only in currentProgramSceneName/currentPreviewSceneName.
std::string scene_of(const json::object& reply, bool preview) {
    // "sceneName" is tried first, then the older key for the view being read.
    for (const char* key : {"sceneName", preview ? "currentPreviewSceneName" : "currentProgramSceneName"})
        if (const auto* v = reply.if_contains(key); v && v->is_string()) return std::string(v->get_string());
    fail("no scene name");
}

// An absent or non-bool field counts as studio mode off.
bool studio_mode(const json::object& reply) {
    const auto* v = reply.if_contains("studioModeEnabled");
    return v && v->is_bool() && v->get_bool();
}

bool own_url(const json::object& settings_reply, const std::vector<std::string>& prefixes) {
    const auto* settings = settings_reply.if_contains("inputSettings");
    const auto* url = settings && settings->is_object() ? settings->get_object().if_contains("url") : nullptr;
    // A source with no string URL counts as not ours.
    if (url == nullptr || !url->is_string()) return false;
    for (const auto& p : prefixes)
        if (url->get_string().starts_with(p)) return true;
    return false;
}

struct Item {
    std::string name;
    std::int64_t id = 0;
};

// The browser sources of the list, copied out: the reply is gone with the next call.
std::vector<Item> browser_items(const json::object& list) {
    std::vector<Item> items;
    const auto* all = list.if_contains("sceneItems");
    if (all == nullptr || !all->is_array()) fail("no scene items");
    for (const auto& v : all->get_array()) {
        const auto* o = v.if_object();
        const auto* kind = o ? o->if_contains("inputKind") : nullptr;
        if (kind == nullptr || !kind->is_string() || kind->get_string() != "browser_source") continue;
        // at(), as_string() and to_number() throw when the name or id is missing or of the wrong
        // type, so a malformed browser item fails the whole list.
        items.push_back({std::string(o->at("sourceName").as_string()), o->at("sceneItemId").to_number<std::int64_t>()});
    }
    return items;
}

json::object scene_request(const std::string& scene) { return {{"sceneName", scene}}; }

json::object item_request(const std::string& scene, std::int64_t id) { return {{"sceneName", scene}, {"sceneItemId", id}}; }

json::object create_request(const std::string& scene, const std::string& name, const AddRequest& add) {
    return {{"sceneName", scene},
            {"inputName", name},
            {"inputKind", add.input_kind},
            {"inputSettings", {{"url", add.url}, {"width", 1920}, {"height", 1080}, {"reroute_audio", true}}},
            {"sceneItemEnabled", true}};
}

json::object transform_request(const std::string& scene, std::int64_t id) {
    // 1440 and 810 are 1920 − 480 and 1080 − 270, where 480 × 270 is the 1920 × 1080 source scaled
    // by 0.25.
    return {{"sceneName", scene},
            {"sceneItemId", id},
            {"sceneItemTransform",
             {{"positionX", 1440.0}, {"positionY", 810.0}, {"scaleX", 0.25}, {"scaleY", 0.25}, {"alignment", 5}}}};
}

std::int64_t created_item(const json::object& reply) {
    const auto* id = reply.if_contains("sceneItemId");
    // A reply without the id throws; to_number throws if it is not a number.
    if (id == nullptr) fail("CreateInput gave no item");
    return id->to_number<std::int64_t>();
}

}  // namespace

int plain_sequence(FloorClient& client, const AddRequest& add, const std::string& name) {
    int sent = 0;
    // Counts each request before sending, so the total includes refused ones.
    auto call = [&](std::string_view type, const json::object& data = {}) {
        ++sent;
        return client.call(type, data);
    };
    need(call("GetVersion"), "GetVersion");
    const bool preview = studio_mode(need(call("GetStudioModeEnabled"), "GetStudioModeEnabled"));
    const std::string scene = scene_of(
        need(call(preview ? "GetCurrentPreviewScene" : "GetCurrentProgramScene"), "current scene"), preview);
    need(call("GetVideoSettings"), "GetVideoSettings");
    const auto items = browser_items(need(call("GetSceneItemList", scene_request(scene)), "GetSceneItemList"));
    for (const auto& item : items) {
        const auto* settings = call("GetInputSettings", {{"inputName", item.name}});
        // A refused GetInputSettings skips the source instead of failing the sequence.
        if (!settings || !own_url(*settings, add.prefixes)) continue;
        need(call("GetSceneItemTransform", item_request(scene, item.id)), "GetSceneItemTransform");
        // The reply is not checked, so a refused request still lets the sequence go on.
        call("GetSceneItemEnabled", item_request(scene, item.id));  // an unknown visibility counts as shown
    }
    const auto item = created_item(need(call("CreateInput", create_request(scene, name, add)), "CreateInput"));
    need(call("SetSceneItemTransform", transform_request(scene, item)), "SetSceneItemTransform");
    return sent;
}

int batched_sequence(FloorClient& client, const AddRequest& add, const std::string& name) {
    using Requests = std::vector<std::pair<std::string_view, json::object>>;
    // Static, so the reference returned for an empty wave stays valid.
    static const json::array no_results;
    int sent = 0;
    auto batch = [&](const Requests& requests) -> const json::array& {
        // An empty wave adds zero and sends nothing.
        sent += static_cast<int>(requests.size());
        return requests.empty() ? no_results : client.call_batch(requests);
    };
    auto call = [&](std::string_view type, const json::object& data = {}) {
        ++sent;
        return client.call(type, data);
    };
    auto result = [](const json::array& results, std::size_t i, const char* what) -> const json::object& {
        return need(FloorClient::data_of(results[i]), what);
    };
    need(call("GetVersion"), "GetVersion");
    // Both scenes are asked for because studio mode is unknown until this batch returns; index 1
    // is program, index 2 preview.
    const Requests view_requests{
        {"GetStudioModeEnabled", {}}, {"GetCurrentProgramScene", {}}, {"GetCurrentPreviewScene", {}}, {"GetVideoSettings", {}}};
    const auto& view = batch(view_requests);
    const bool preview = studio_mode(result(view, 0, "GetStudioModeEnabled"));
    // With studio mode on, the scene comes from result 2, GetCurrentPreviewScene.
    const std::string scene = scene_of(result(view, preview ? 2 : 1, "current scene"), preview);
    // Only checks that GetVideoSettings was not refused.
    result(view, 3, "GetVideoSettings");
    const auto items = browser_items(need(call("GetSceneItemList", scene_request(scene)), "GetSceneItemList"));

    Requests settings_requests;
    for (const auto& item : items) settings_requests.push_back({"GetInputSettings", {{"inputName", item.name}}});
    // settings[i] pairs with items[i], and `settings` stays valid only until the next batch below.
    const auto& settings = batch(settings_requests);
    Requests item_requests;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto* s = FloorClient::data_of(settings[i]);
        if (!s || !own_url(*s, add.prefixes)) continue;
        item_requests.push_back({"GetSceneItemTransform", item_request(scene, items[i].id)});
        item_requests.push_back({"GetSceneItemEnabled", item_request(scene, items[i].id)});
    }
    const auto& item_replies = batch(item_requests);
    // Transforms sit at even indices and visibility at odd ones, left unchecked; two own sources
    // give four results, checked at 0 and 2.
    for (std::size_t k = 0; k < item_replies.size(); k += 2) result(item_replies, k, "GetSceneItemTransform");

    const auto item = created_item(need(call("CreateInput", create_request(scene, name, add)), "CreateInput"));
    need(call("SetSceneItemTransform", transform_request(scene, item)), "SetSceneItemTransform");
    return sent;
}

}  // namespace parvel::bench
