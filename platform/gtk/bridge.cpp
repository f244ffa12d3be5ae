/*
 * Connects page scripts to native commands through WebKit script messages with reply. attach
 * registers the handler and injects the host script. Each message becomes a PendingCall, which can
 * push events to the page and then answers once with a JSON envelope; it posts every WebKit call
 * it makes to the main thread. on_message parses {cmd, args}, turns channel arguments into event
 * sinks and hands off to route. route refuses pages that fail the serves check, then dispatches to
 * granted framework commands, test commands or the own handler, in that order.
 */
#include "platform/gtk/bridge.hpp"

#include "core/json/write.hpp"
#include "platform/gtk/host_script.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/page/page_grant.hpp"

#include <boost/json/parse.hpp>

#include <atomic>
#include <memory>

namespace parvel::host {

namespace {

// One call in flight. Holds the WebKit objects it answers through; they are released on the main
// thread whatever thread drops the last reference.
class PendingCall {
public:
    PendingCall(WebKitScriptMessageReply* reply, JSCContext* js, WebKitWebView* view)
        : reply_(webkit_script_message_reply_ref(reply)),
          js_(JSC_CONTEXT(g_object_ref(js))),
          view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

    // The raw pointers are copied out because the posted lambda outlives this object; releasing on
    // the main thread lets the last reference drop on any thread.
    ~PendingCall() {
        auto* reply = reply_;
        auto* js = js_;
        auto* view = view_;
        run_on_main([reply, js, view] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
            g_object_unref(view);
        });
    }

    void answer(bool ok, boost::json::value value) {
        // exchange lets only the first answer through; later answers from any thread are dropped.
        if (answered_.exchange(true)) return;
        boost::json::object envelope;
        envelope["ok"] = ok;
        envelope["value"] = std::move(value);
        // The envelope tells the page how many events were emitted before this answer.
        envelope["events"] = events_.load();
        std::string text = json::serialize(envelope);
        // Locking the weak self keeps the call alive until the main thread sends the reply; if the
        // call is already gone, nothing is sent.
        run_on_main([self = self_.lock(), text = std::move(text)] {
            if (!self) return;
            JSCValue* v = jsc_value_new_string(self->js_, text.c_str());
            webkit_script_message_reply_return_value(self->reply_, v);
            g_object_unref(v);
        });
    }

    void emit(std::int64_t channel, boost::json::value event) {
        if (answered_.load()) return;  // the page has stopped listening
        ++events_;
        std::string script = "window.__PARVEL_EVENT__(" + std::to_string(channel) + "," +
                             json::serialize(event) + ");";
        run_on_main([self = self_.lock(), script = std::move(script)] {
            if (!self) return;
            webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        });
    }

    // Construction goes through make so that self_ holds the weak reference the posted lambdas
    // lock.
    static std::shared_ptr<PendingCall> make(WebKitScriptMessageReply* reply, JSCContext* js, WebKitWebView* view) {
        auto call = std::make_shared<PendingCall>(reply, js, view);
        call->self_ = call;
        return call;
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    WebKitWebView* view_;
    std::weak_ptr<PendingCall> self_;
    std::atomic<bool> answered_{false};
    std::atomic<unsigned> events_{0};
};

struct Attachment {
    Bridge* bridge;
    WebKitWebView* view;  // owns the content manager, so it outlives every message
};

std::optional<std::int64_t> channel_id(const boost::json::value& v) {
    const auto* o = v.if_object();
    // A channel argument is an object with exactly one key, __parvelChannel, holding an integer:
    // {"__parvelChannel": 3} gives 3.
    if (!o || o->size() != 1) return std::nullopt;
    const auto* id = o->if_contains("__parvelChannel");
    if (!id || !id->is_int64()) return std::nullopt;
    return id->as_int64();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    const auto* at = static_cast<Attachment*>(data);
    auto call = PendingCall::make(reply, jsc_value_get_context(message), at->view);
    // Every path below answers through this, so malformed messages still get a reply.
    ReplyFn answer = [call](bool ok, boost::json::value v) { call->answer(ok, std::move(v)); };

    boost::system::error_code ec;
    boost::json::value parsed;
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        // A parse error leaves `parsed` null, which the cmd check below turns into the
        // invalid-message answer.
        parsed = boost::json::parse(text, ec);
        g_free(text);
    }
    const auto* o = parsed.if_object();
    const auto* cmd = o ? o->if_contains("cmd") : nullptr;
    if (!cmd || !cmd->is_string()) {
        answer(false, "invalid message: expected {\"cmd\": <name>, \"args\": {...}}");
        return TRUE;
    }
    const auto* args = o->if_contains("args");
    // Missing args become an empty object; args of another type go on to route, which refuses
    // them.
    boost::json::value args_value = args ? *args : boost::json::value(boost::json::object{});

    FrameworkCall fc;
    fc.reply = answer;
    if (const auto* a = args_value.if_object()) {
        // Captures its own copy of the args, so channel lookups keep working after args_value is
        // moved into route.
        fc.channel = [call, a = *a](std::string_view key) -> std::optional<EventSink> {
            const auto* v = a.if_contains(key);
            if (!v) return std::nullopt;
            const auto id = channel_id(*v);
            if (!id) return std::nullopt;
            return EventSink([call, id = *id](boost::json::value e) { call->emit(id, std::move(e)); });
        };
    } else {
        fc.channel = [](std::string_view) -> std::optional<EventSink> { return std::nullopt; };
    }
    at->bridge->route(at->view, cmd->as_string(), std::move(args_value), std::move(fc));
    // TRUE tells WebKit that the reply will be given, possibly later.
    return TRUE;
}

}  // namespace

Bridge::Bridge(InvokeHandler own, std::function<bool(WebKitWebView*)> serves)
    : own_(std::move(own)), serves_(std::move(serves)) {}

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* content) {
    const std::string name(kMessageHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
    g_signal_connect_data(content, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(on_message),
                          new Attachment{this, view},
                          [](gpointer p, GClosure*) { delete static_cast<Attachment*>(p); }, GConnectFlags{});
    WebKitUserScript* script =
        webkit_user_script_new(std::string(kHostScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void Bridge::add_framework_command(std::string key, FrameworkCommand command) {
    framework_.insert_or_assign(std::move(key), std::move(command));
}

void Bridge::add_test_command(std::string name, FrameworkCommand command) {
    test_.insert_or_assign(std::move(name), std::move(command));
}

void Bridge::route(WebKitWebView* view, std::string_view cmd, boost::json::value args, FrameworkCall call) {
    // The view check comes first, so no command, not even a framework one, runs for other pages.
    if (!serves_(view)) {
        call.reply(false, boost::json::string(std::string(cmd) + " refused: commands are served only to the packaged page"));
        return;
    }
    auto* object = args.if_object();
    if (!object) {
        call.reply(false, boost::json::string("invalid args for command `" + std::string(cmd) +
                                              "`: the arguments must be a JSON object"));
        return;
    }
    // Framework keys never fall through to test or own commands: an unregistered one is answered
    // as not found.
    if (page::is_framework_key(cmd)) {
        if (!page::is_granted(cmd)) return call.reply(false, boost::json::string(page::refusal_text(cmd)));
        const auto it = framework_.find(cmd);
        if (it == framework_.end()) return call.reply(false, boost::json::string(command_not_found_text(cmd)));
        call.args = std::move(*object);
        return it->second(std::move(call));
    }
    if (const auto it = test_.find(cmd); it != test_.end()) {
        call.args = std::move(*object);
        return it->second(std::move(call));
    }
    // Own handlers get only the reply; the channel lookup is dropped here.
    own_(cmd, std::move(*object), std::move(call.reply));
}

}  // namespace parvel::host
