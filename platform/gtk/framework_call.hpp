#pragma once
// One call of a framework command ("plugin:<facility>|<command>"), as the bridge hands it to the
// facility that serves it. No GTK types: facilities are built and tested without a window.
#include "app/command_table.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace parvel::host {

using EventSink = std::function<void(boost::json::value)>;

// `reply` and the sinks may be used from any thread.
struct FrameworkCall {
    boost::json::object args;
    ReplyFn reply;
    // The event channel the page passed as argument `key`, if it passed a function there.
    std::function<std::optional<EventSink>(std::string_view key)> channel;
};

using FrameworkCommand = std::function<void(FrameworkCall)>;

}  // namespace parvel::host
