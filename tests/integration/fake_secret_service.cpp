/*
 * Serves a minimal Secret Service on a given bus address so the client's keyring code can be
 * tested against one locked entry. The constructor posts setup to loop_ and blocks on a promise:
 * it connects, registers three objects (service, item, prompt) from the XML interfaces, and claims
 * the well-known name, turning any failure message into an exception. GDBus then calls on_method
 * and on_property with this object as user data; the locked_ flag decides how SearchItems, Unlock
 * and the secret methods answer. The Prompt mode decides whether Prompt is answered, and Answered
 * schedules complete_prompt after the delay to unlock and emit Completed; the destructor frees the
 * GDBus objects inside loop_.stop.
 */
#include "tests/integration/fake_secret_service.hpp"

#include <future>
#include <stdexcept>

namespace parvel::test {
namespace {

// Only the service, item and prompt paths are registered; the collection and session paths are
// only named in replies.
constexpr const char* kService = "/org/freedesktop/secrets";
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kItem = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/1";
constexpr const char* kSession = "/org/freedesktop/secrets/session/1";

// The interface order here is the index used by the objects array in the constructor: 0 service, 1
// item, 2 prompt.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg direction="in" type="s"/><arg direction="in" type="v"/>
      <arg direction="out" type="v"/><arg direction="out" type="o"/></method>
    <method name="SearchItems"><arg direction="in" type="a{ss}"/>
      <arg direction="out" type="ao"/><arg direction="out" type="ao"/></method>
    <method name="Unlock"><arg direction="in" type="ao"/>
      <arg direction="out" type="ao"/><arg direction="out" type="o"/></method>
    <method name="GetSecrets"><arg direction="in" type="ao"/><arg direction="in" type="o"/>
      <arg direction="out" type="a{o(oayays)}"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret"><arg direction="in" type="o"/><arg direction="out" type="(oayays)"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg direction="in" type="s"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>)xml";

// One static vtable is shared by all three objects; with no set_property handler every property is
// read-only.
const GDBusInterfaceVTable* vtable() {
    static const GDBusInterfaceVTable v = {FakeSecretService::on_method, FakeSecretService::on_property, nullptr, {}};
    return &v;
}

GVariant* object_paths(std::initializer_list<const char*> paths) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (const char* p : paths) g_variant_builder_add(&b, "o", p);
    return g_variant_builder_end(&b);
}

// The empty half of SearchItems replies and of the locked Unlock reply.
GVariant* no_paths() { return g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0); }

GVariant* bytes(const std::string& s) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.data(), s.size(), 1);
}

}  // namespace

FakeSecretService::FakeSecretService(const std::string& bus_address, std::string key, std::string secret,
                                     Prompt prompt, std::chrono::milliseconds delay)
    : key_(std::move(key)), secret_(std::move(secret)), prompt_(prompt), delay_(delay) {
    // The lambda captures bus_address and ready by reference; this is valid because the
    // constructor blocks on the future until the lambda has set it.
    std::promise<std::string> ready;
    loop_.post([this, &bus_address, &ready] {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) {
            ready.set_value(error->message);
            g_error_free(error);
            return;
        }
        info_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
        // Each pair maps an object path to its interface index in info_.
        const std::pair<const char*, int> objects[] = {{kService, 0}, {kItem, 1}, {kPrompt, 2}};
        for (const auto& [path, i] : objects) {
            g_dbus_connection_register_object(connection_, path, info_->interfaces[i], vtable(), this, nullptr,
                                              nullptr);
        }
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error) {
            ready.set_value(error->message);
            g_error_free(error);
            return;
        }
        g_variant_unref(reply);
        ready.set_value("");
    });
    // An empty string means success; any text is the GError message from a failed step.
    const std::string failure = ready.get_future().get();
    if (!failure.empty()) throw std::runtime_error("fake secret service: " + failure);
}

FakeSecretService::~FakeSecretService() {
    // The invocation kept by a Silent prompt, the connection and the node info are released within
    // loop_.stop.
    loop_.stop([this] {
        if (unanswered_) g_object_unref(unanswered_);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (info_) g_dbus_node_info_unref(info_);
    });
}

// Static trampoline: GDBus passes the object as user data, and the call is forwarded to the member
// method.
void FakeSecretService::on_method(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                  gpointer self) {
    static_cast<FakeSecretService*>(self)->method(path, method, parameters, invocation);
}

// One handler serves every object's properties; any name not tested below falls through to the
// Attributes map, whose key attribute is key_.
GVariant* FakeSecretService::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    const std::string property = name;
    if (property == "Collections") return object_paths({kCollection});
    if (property == "Locked") return g_variant_new_boolean(self->locked_);
    if (property == "Label") return g_variant_new_string("Parvel");
    if (property == "Created" || property == "Modified") return g_variant_new_uint64(0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&b, "{ss}", "service", "kr.dodid.parvel");
    g_variant_builder_add(&b, "{ss}", "key", self->key_.c_str());
    g_variant_builder_add(&b, "{ss}", "xdg:schema", "kr.dodid.parvel.Credential");
    return g_variant_builder_end(&b);
}

void FakeSecretService::method(const std::string& path, const std::string& method, GVariant* parameters,
                               GDBusMethodInvocation* invocation) {
    // The client must ask for "plain": the reply is an empty output variant and the session path,
    // and any other algorithm gets NotSupported.
    if (method == "OpenSession") {
        const gchar* algorithm = nullptr;
        GVariant* input = nullptr;
        g_variant_get(parameters, "(&sv)", &algorithm, &input);
        // &s borrows the algorithm string from parameters, while the v input is a new reference
        // that must be dropped.
        g_variant_unref(input);
        // Plain transfer only: the client falls back to it.
        if (std::string(algorithm) != "plain") {
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                              "only plain");
        }
        return g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(vo)", g_variant_new_string(""), kSession));
    }
    // The search attributes are ignored: the one item is reported in the second, locked list while
    // locked_ is set, and in the first, unlocked list otherwise.
    if (method == "SearchItems") {
        GVariant* found = object_paths({kItem});
        return g_dbus_method_invocation_return_value(
            invocation, locked_ ? g_variant_new("(@ao@ao)", no_paths(), found)
                                : g_variant_new("(@ao@ao)", found, no_paths()));
    }
    // When already unlocked, the item comes back with prompt path "/", meaning no prompt is
    // needed; while locked, nothing is unlocked and the prompt path is returned.
    if (method == "Unlock") {
        if (!locked_) {
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@aoo)", object_paths({kItem}), "/"));
        }
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", no_paths(), kPrompt));
    }
    // Both secret methods refuse while locked; otherwise the secret is the tuple of session, empty
    // parameters, secret_ as bytes, and a text/plain content type.
    if (method == "GetSecrets" || method == "GetSecret") {
        if (locked_) {
            return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                              "locked");
        }
        GVariant* secret = g_variant_new("(o@ay@ays)", kSession, bytes(""), bytes(secret_), "text/plain");
        if (method == "GetSecret") {
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secret));
        }
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{o(oayays)}"));
        // The @ form inserts the already built secret tuple as the dictionary value for the item
        // path.
        g_variant_builder_add(&b, "{o@(oayays)}", kItem, secret);
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{o(oayays)})", &b));
    }
    if (path == kPrompt && method == "Prompt") {
        // Silent keeps the invocation without replying, so the client's Prompt call gets no answer
        // and only its own call timeout ends the wait.
        if (prompt_ == Prompt::Silent) {
            unanswered_ = invocation;  // the handler's own reference, let go when the service goes
            return;
        }
        // Answered and Unanswered both reply to Prompt at once; only Answered later completes it,
        // and Unanswered waits for Dismiss.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (prompt_ == Prompt::Answered) {
            // The timeout source goes on the thread-default context, the one running this handler,
            // so complete_prompt touches locked_ on the same thread; a zero delay fires on the
            // next loop iteration.
            GSource* later = g_timeout_source_new(static_cast<guint>(delay_.count()));
            g_source_set_callback(
                later,
                [](gpointer self) {
                    static_cast<FakeSecretService*>(self)->complete_prompt();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(later, g_main_context_get_thread_default());
            g_source_unref(later);
        }
        return;
    }
    if (path == kPrompt && method == "Dismiss") {
        // dismissed_ is atomic because the test reads it from its own thread; Completed with
        // dismissed TRUE and an empty result ends the client's wait.
        dismissed_ = true;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        g_dbus_connection_emit_signal(connection_, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                      g_variant_new("(bv)", TRUE, g_variant_new_string("")), nullptr);
        return;
    }
    // Anything else, including Prompt or Dismiss sent to a path other than the prompt, is answered
    // as an unknown method.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
}

// Clears locked_ before emitting Completed(false, [item]), so a client that searches again after
// the signal finds the item unlocked.
void FakeSecretService::complete_prompt() {
    locked_ = false;
    g_dbus_connection_emit_signal(connection_, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(bv)", FALSE, object_paths({kItem})), nullptr);
}

}  // namespace parvel::test
