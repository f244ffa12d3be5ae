#pragma once
// The floor the OBS benchmarks measure against: the least an obs-websocket 5 client can do. One
// blocking websocket on the calling thread (no threads, no coroutines, no timers), JSON in and
// out, one message in flight. Hello, Identify without events, Identified; then requests (op 6/7)
// and RequestBatch (op 8/9). Events that arrive anyway are read and dropped.
//
// A reply is parsed into one reused arena and read where it lies: it stays valid until the next
// call, and nothing of it is copied unless the caller copies it.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvel::bench {

class FloorClient {
public:
    // Connects to 127.0.0.1:`port` and identifies (no password). Throws on any failure.
    explicit FloorClient(std::uint16_t port);
    ~FloorClient();
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    // One request: its responseData (an empty object when it has none), or null when OBS refused
    // it. Valid until the next call. Throws when the connection fails.
    const boost::json::object* call(std::string_view type, const boost::json::object& data = {});

    // One RequestBatch, serial, not halted by a failure: its results, one per request (read them
    // with data_of). Valid until the next call.
    const boost::json::array& call_batch(const std::vector<std::pair<std::string_view, boost::json::object>>& requests);

    // A batch result's responseData, or null when OBS refused the request.
    static const boost::json::object* data_of(const boost::json::value& result);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the obs_add sequence puts into OBS.
struct AddRequest {
    std::vector<std::string> prefixes;  // a browser source whose URL starts with one of these is our own
    std::string input_kind = "browser_source";
    std::string url;                    // of the new source
};

// The obs_add requests as a plain client sends them, one at a time: GetVersion,
// GetStudioModeEnabled, the current program (or preview) scene, GetVideoSettings, GetSceneItemList,
// GetInputSettings per browser source, GetSceneItemTransform and GetSceneItemEnabled per own source,
// CreateInput `name`, SetSceneItemTransform. Gives the number of requests sent; throws on a failure.
int plain_sequence(FloorClient& client, const AddRequest& add, const std::string& name);

// The same in the waves the program sends them, each wave one RequestBatch: GetVersion; studio mode,
// both current scenes and the video settings; GetSceneItemList; the settings of every browser
// source; the transform and visibility of every own source; CreateInput; SetSceneItemTransform.
// An empty wave is not sent. Gives the number of requests sent; throws on a failure.
int batched_sequence(FloorClient& client, const AddRequest& add, const std::string& name);

}  // namespace parvel::bench
