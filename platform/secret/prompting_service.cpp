/*
 * Replaces libsecret's own prompt handling with a SecretService subclass. prompt_async subscribes
 * to the prompt object's Completed signal, connects to the caller's cancellable, then calls Prompt
 * over D-Bus. Completion, a failed call or cancellation each end the run through end_prompt, and
 * only the first of them settles the GTask. Each pending callback holds its own shared reference
 * to the PromptRun, so the run lives until the last one is released. When the Prompt call returns,
 * a callback that watch_prompts attached to the cancellable is run, and forget_prompts detaches
 * it.
 */
#include "platform/secret/prompting_service.hpp"

#include <memory>
#include <string>

namespace parvel {
namespace {

// The interface of a Secret Service prompt object, used both for the signal match and for the
// method call.
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
// The object-data key on the caller's cancellable under which watch_prompts keeps its callback.
constexpr const char* kShownKey = "parvel-prompt-shown";

// Instance and class structs hold only their parents: the subclass adds no state and only
// overrides the prompt methods.
struct ParvelPromptingService {
    SecretService parent;
};
struct ParvelPromptingServiceClass {
    SecretServiceClass parent_class;
};

// One prompt in progress; every pending callback holds a reference.
struct PromptRun {
    // Owns the reference from g_task_new; every other owned field is released in the destructor
    // too.
    GTask* task = nullptr;
    GDBusConnection* connection = nullptr;
    // Bus name and object path of the prompt, taken from its proxy.
    std::string name;
    std::string path;
    GVariantType* return_type = nullptr;
    GCancellable* cancellable = nullptr;
    // Subscription id, or 0 when there is none or after unsubscribing.
    guint signal = 0;
    gulong cancel_handler = 0;
    // Set by the first end_prompt, after which any other outcome is dropped.
    bool ended = false;

    // Runs when the last RunRef goes, that is after the signal, the cancel handler, the idle
    // source and the pending call have all released theirs.
    ~PromptRun() {
        if (task) g_object_unref(task);
        if (connection) g_object_unref(connection);
        if (return_type) g_variant_type_free(return_type);
        if (cancellable) g_object_unref(cancellable);
    }
};
using RunRef = std::shared_ptr<PromptRun>;

// A RunRef copied onto the heap serves as GLib user data: new_ref makes one per registration,
// drop_ref frees it (also as a GDestroyNotify), and ref_of reads it.
RunRef& ref_of(gpointer data) { return *static_cast<RunRef*>(data); }
gpointer new_ref(const RunRef& run) { return new RunRef(run); }
void drop_ref(gpointer data) { delete static_cast<RunRef*>(data); }

// Ends the prompt once: stops listening, then hands the outcome to libsecret.
void end_prompt(const RunRef& run, GVariant* result, GError* error) {
    // A later outcome still owns its error, so it is freed here and nothing else happens.
    if (run->ended) {
        if (error) g_error_free(error);
        return;
    }
    run->ended = true;
    // Unsubscribing and disconnecting release the references those registrations held through
    // drop_ref.
    if (run->signal) g_dbus_connection_signal_unsubscribe(run->connection, run->signal);
    if (run->cancel_handler) g_cancellable_disconnect(run->cancellable, run->cancel_handler);
    run->signal = 0;
    run->cancel_handler = 0;
    if (error) {
        g_task_return_error(run->task, error);
    } else {
        // The variant from on_completed is not floating, so ref_sink only adds the task's own
        // reference, and prompt_finish hands it to the caller.
        g_task_return_pointer(run->task, g_variant_ref_sink(result), reinterpret_cast<GDestroyNotify>(g_variant_unref));
    }
}

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                  gpointer data) {
    // A copy rather than a reference, because end_prompt's unsubscribe may free `data` while the
    // run is still in use.
    const RunRef run = ref_of(data);
    gboolean dismissed = FALSE;
    GVariant* result = nullptr;
    // "(bv)" yields the dismissed flag and the result unwrapped from its variant as a new
    // reference, released at the end.
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    if (dismissed) {
        end_prompt(run, nullptr,
                   g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED,
                                       "the keyring stayed locked: its prompt was dismissed or could not be shown"));
    } else if (run->return_type && !g_variant_is_of_type(result, run->return_type)) {
        // When libsecret asked for a type, any other answer is an error: for example, "s" is
        // refused when "o" was expected.
        end_prompt(run, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the keyring's prompt gave an answer of the wrong type"));
    } else {
        end_prompt(run, result, nullptr);
    }
    g_variant_unref(result);
}

// This call's user data has no destroy notify, so the callback frees it after copying the
// reference out.
void on_prompt_called(GObject* source, GAsyncResult* result, gpointer data) {
    const RunRef run = ref_of(data);
    drop_ref(data);
    GError* error = nullptr;
    // A cancelled call also ends here with its error, unless cancellation or Completed ended the
    // run first.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error) {
        end_prompt(run, nullptr, error);
        return;
    }
    // The reply carries nothing needed here: the outcome arrives through Completed.
    g_variant_unref(reply);
    if (run->ended || !run->cancellable) return;
    // The daemon shows its prompt now: the person in front of it needs time.
    if (auto* shown = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(run->cancellable), kShownKey))) {
        (*shown)();
    }
}

// The idle source keeps its reference alive until its destroy notify runs, after this returns.
gboolean on_cancel_idle(gpointer data) {
    const RunRef& run = ref_of(data);
    if (!run->ended) {
        // The prompt stays up for the person (gnome-keyring 42 aborts when a client dismisses it);
        // answering it later unlocks the keyring for the next call.
        end_prompt(run, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the prompt was cancelled"));
    }
    return G_SOURCE_REMOVE;
}

// Runs inside g_cancellable_cancel(), where the handler cannot be disconnected: end on the next turn.
void on_cancelled(GCancellable*, gpointer data) {
    // The end is queued on the thread-default context of the thread that cancels, and the idle
    // source holds its own reference to the run.
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, on_cancel_idle, new_ref(ref_of(data)), drop_ref);
    g_source_attach(idle, g_main_context_get_thread_default());
    g_source_unref(idle);
}

// The subscription comes before the Prompt call, so a Completed that follows the call at once is
// not missed.
void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    auto run = std::make_shared<PromptRun>();
    run->task = g_task_new(self, cancellable, callback, user_data);
    GDBusProxy* proxy = G_DBUS_PROXY(prompt);
    run->connection = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
    run->name = g_dbus_proxy_get_name(proxy);
    run->path = g_dbus_proxy_get_object_path(proxy);
    // Without a return type, any answer is accepted.
    if (return_type) run->return_type = g_variant_type_copy(return_type);
    if (cancellable) run->cancellable = G_CANCELLABLE(g_object_ref(cancellable));

    run->signal = g_dbus_connection_signal_subscribe(run->connection, run->name.c_str(), kPromptInterface,
                                                     "Completed", run->path.c_str(), nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_completed, new_ref(run), drop_ref);
    if (cancellable) {
        run->cancel_handler = g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), new_ref(run), drop_ref);
        // g_cancellable_connect runs on_cancelled at once for a cancellable that is already
        // cancelled, so the run ends through the idle source and Prompt is never called.
        if (g_cancellable_is_cancelled(cancellable)) return;  // ends on the next turn
    }
    // No time limit of D-Bus's own: the caller's cancellable bounds the whole prompt. Cancelling
    // drops the pending reply here (so a daemon that never answers holds nothing of ours) and sends
    // nothing to the daemon: its prompt stays up.
    g_dbus_connection_call(run->connection, run->name.c_str(), run->path.c_str(), kPromptInterface, "Prompt",
                           g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT,
                           run->cancellable, on_prompt_called, new_ref(run));
}

// Moves the variant or the error out of the task.
GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

// Registers the subclass of SecretService, and class_init points its prompt methods at the
// functions above.
G_DEFINE_TYPE(ParvelPromptingService, parvel_prompting_service, SECRET_TYPE_SERVICE)

static void parvel_prompting_service_class_init(ParvelPromptingServiceClass* klass) {
    SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
    service->prompt_async = prompt_async;
    service->prompt_finish = prompt_finish;
}

static void parvel_prompting_service_init(ParvelPromptingService*) {}

GType prompting_service_get_type() { return parvel_prompting_service_get_type(); }

// The callback is stored as a raw pointer with no destroy notify: the caller keeps ownership, and
// on_prompt_called reads it from the cancellable.
void watch_prompts(GCancellable* cancellable, std::function<void()>* shown) {
    g_object_set_data(G_OBJECT(cancellable), kShownKey, shown);
}

// From here on, a Prompt reply for this cancellable runs nothing.
void forget_prompts(GCancellable* cancellable) { g_object_set_data(G_OBJECT(cancellable), kShownKey, nullptr); }

}  // namespace parvel
