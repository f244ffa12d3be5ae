#pragma once
// The command bridge between the page and the native side: a script message handler with reply
// on each web view, the page grant for framework commands, and event channels.
#include "platform/gtk/framework.hpp"
#include "platform/gtk/framework_call.hpp"

#include <boost/json/object.hpp>

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::host {

class Bridge {
public:
    // `serves` says whether a view may be served: the window "main" showing the packaged page.
    Bridge(InvokeHandler own, std::function<bool(WebKitWebView*)> serves);

    // Gives `view` (built on `content`) the host script and the message handler.
    void attach(WebKitWebView* view, WebKitUserContentManager* content);

    // A granted framework key whose facility is built.
    void add_framework_command(std::string key, FrameworkCommand command);
    // A command outside the grant and the command table, for test builds only.
    void add_test_command(std::string name, FrameworkCommand command);

    // Routes one call (exposed for the message handler).
    void route(WebKitWebView* view, std::string_view cmd, boost::json::value args, FrameworkCall call);

private:
    InvokeHandler own_;
    std::function<bool(WebKitWebView*)> serves_;
    std::map<std::string, FrameworkCommand, std::less<>> framework_;
    std::map<std::string, FrameworkCommand, std::less<>> test_;
};

}  // namespace parvel::host
