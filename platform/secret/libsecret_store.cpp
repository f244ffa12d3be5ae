#include "platform/secret/libsecret_store.hpp"

#include "app/credentials.hpp"
#include "platform/secret/glib_thread.hpp"
#include "platform/secret/prompting_service.hpp"

#include <libsecret/secret.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace parvel {

struct LibsecretStore::Impl {
    explicit Impl(SecretLimits l) : limits(l) {}
    ~Impl() {
        std::promise<void> settled;
        loop.post([this, &settled] {
            closed = true;
            if (service) g_object_unref(std::exchange(service, nullptr));
            // GLib's clean-up of what was let go (the service's proxy, what ended calls held) takes
            // a few turns of this loop: stop once nothing else is ready.
            loop.post([&settled] { settled.set_value(); }, G_PRIORITY_LOW);
        });
        settled.get_future().wait();
        loop.stop([] {});
    }

    SecretLimits limits;
    // The loop's thread only. The daemon that answered when the service was reached: a session
    // and its secrets belong to that daemon alone.
    SecretService* service = nullptr;
    std::string service_owner;
    // The loop's thread only: the store is going; calls still under way end without calling back.
    bool closed = false;
    GlibThread loop;
};

namespace {

using Outcome = SecretStore::ReadResult;
using Impl = LibsecretStore::Impl;

const SecretSchema* schema() {
    static const SecretSchema s = {
        "kr.dodid.parvel.Credential",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    };
    return &s;
}

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// One store call on the loop's thread: ends exactly once, with libsecret's outcome or when its
// time limit passes, whichever comes first; what libsecret reports after that is dropped.
class Call : public std::enable_shared_from_this<Call> {
public:
    Call(Impl& store, std::function<void(Outcome)> done)
        : store_(store), done_(std::move(done)), cancellable_(g_cancellable_new()) {}
    ~Call() {
        forget_prompts(cancellable_);
        g_object_unref(cancellable_);
    }

    static std::shared_ptr<Call> begin(Impl& store, std::function<void(Outcome)> done) {
        auto call = std::make_shared<Call>(store, std::move(done));
        std::weak_ptr<Call> weak = call;
        call->prompt_shown_ = [weak] {
            if (auto c = weak.lock()) {
                c->arm(c->store_.limits.prompt, "no answer to the keyring's prompt within " +
                                                    duration_text(c->store_.limits.prompt));
            }
        };
        watch_prompts(call->cancellable_, &call->prompt_shown_);
        call->arm(store.limits.answer, "no answer from the secret service within " + duration_text(store.limits.answer));
        return call;
    }

    Impl& store() const { return store_; }
    GCancellable* cancellable() const { return cancellable_; }
    bool ended() const { return ended_; }

    void end(Outcome outcome) {
        if (ended_) return;
        ended_ = true;
        disarm();
        if (store_.closed) return;
        auto done = std::move(done_);
        done(std::move(outcome));
    }
    void fail(std::string text) { end({std::nullopt, std::move(text)}); }
    // Ends with `error`'s text and frees it.
    void fail(GError* error) {
        std::string text = error->message;
        g_error_free(error);
        fail(std::move(text));
    }

private:
    struct Expiry {
        std::weak_ptr<Call> call;
        std::string text;
    };

    static gboolean expire(gpointer data) {
        const auto* expiry = static_cast<Expiry*>(data);
        // GLib keeps the source's data until this returns, though failing the call disarms it.
        auto call = expiry->call.lock();
        if (call) {
            call->fail(expiry->text);
            g_cancellable_cancel(call->cancellable_);
        }
        return G_SOURCE_REMOVE;
    }

    // The limit counts from now; an earlier one no longer applies.
    void arm(std::chrono::milliseconds limit, std::string text) {
        if (ended_) return;
        disarm();
        timer_ = g_timeout_source_new(static_cast<guint>(limit.count()));
        g_source_set_callback(timer_, expire, new Expiry{weak_from_this(), std::move(text)},
                              [](gpointer data) { delete static_cast<Expiry*>(data); });
        g_source_attach(timer_, g_main_context_get_thread_default());
    }

    void disarm() {
        if (!timer_) return;
        g_source_destroy(timer_);
        g_source_unref(timer_);
        timer_ = nullptr;
    }

    Impl& store_;
    std::function<void(Outcome)> done_;
    GCancellable* cancellable_;
    GSource* timer_ = nullptr;
    bool ended_ = false;
    std::function<void()> prompt_shown_;
};

using CallRef = std::shared_ptr<Call>;
using ServiceStep = std::function<void(const CallRef&, SecretService*)>;

// What a libsecret callback needs: the call and the step that follows.
struct Pending {
    CallRef call;
    ServiceStep next;
};

// The unique bus name of the daemon behind the service's proxy; empty when none owns the name.
std::string owner_of(SecretService* service) {
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    std::string text = owner ? owner : "";
    g_free(owner);
    return text;
}

void on_service(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    GError* error = nullptr;
    SecretService* made = secret_service_open_finish(result, &error);
    if (error) return p->call->fail(error);
    Impl& store = p->call->store();
    if (store.closed) {
        g_object_unref(made);
        return p->call->end({});
    }
    if (!store.service) {
        store.service = made;
        store.service_owner = owner_of(store.service);
    } else {
        g_object_unref(made);
    }
    if (!p->call->ended()) p->next(p->call, store.service);
}

// Reaches the service on the session bus (on first use, and again when another daemon has taken
// the name since: the old one's session is gone with it), then runs `next` with it.
void with_service(const CallRef& call, ServiceStep next) {
    Impl& store = call->store();
    if (store.service && owner_of(store.service) != store.service_owner) {
        g_object_unref(store.service);  // calls still running hold their own reference
        store.service = nullptr;
    }
    if (store.service) return next(call, store.service);
    GCancellable* cancellable = call->cancellable();
    secret_service_open(prompting_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, on_service,
                        new Pending{call, std::move(next)});
}

GHashTable* attributes_of(const std::string& key) {
    return secret_attributes_build(schema(), "service", kCredentialService, "key", key.c_str(), nullptr);
}

// Runs `step` on the loop's thread as a new call that reports to `done`.
void run(Impl& store, std::function<void(Outcome)> done, ServiceStep step) {
    store.loop.post([&store, done = std::move(done), step = std::move(step)]() mutable {
        if (store.closed) return;
        auto call = Call::begin(store, std::move(done));
        with_service(call, std::move(step));
    });
}

void on_read_found(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallRef> call(static_cast<CallRef*>(data));
    GError* error = nullptr;
    GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
    if (error) return (*call)->fail(error);
    if (!items) return (*call)->end({});  // no such entry
    auto* item = SECRET_ITEM(items->data);
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    if (!value) {
        (*call)->fail("the keyring is locked");
    } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        (*call)->end({std::string(bytes, length), std::nullopt});
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
}

void on_saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallRef> call(static_cast<CallRef*>(data));
    GError* error = nullptr;
    secret_service_store_finish(SECRET_SERVICE(source), result, &error);
    if (error) return (*call)->fail(error);
    (*call)->end({});
}

// The entries a delete still has to remove, one at a time.
struct Removal {
    Removal(CallRef c, GList* i) : call(std::move(c)), items(i) {}
    ~Removal() { g_list_free_full(items, g_object_unref); }
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;

    CallRef call;
    GList* items;
};

void remove_next(std::unique_ptr<Removal> r);

void on_item_deleted(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Removal> r(static_cast<Removal*>(data));
    GError* error = nullptr;
    secret_item_delete_finish(SECRET_ITEM(source), result, &error);
    if (error) return r->call->fail(error);
    remove_next(std::move(r));
}

void remove_next(std::unique_ptr<Removal> r) {
    if (r->call->ended()) return;
    if (!r->items) return r->call->end({});
    GList* first = r->items;
    r->items = g_list_remove_link(r->items, first);
    SecretItem* item = SECRET_ITEM(first->data);
    g_list_free(first);
    // Deleting a locked entry would do nothing: the entry stays, so the delete has failed.
    if (secret_item_get_locked(item)) {
        g_object_unref(item);
        return r->call->fail("the keyring is locked");
    }
    GCancellable* cancellable = r->call->cancellable();
    secret_item_delete(item, cancellable, on_item_deleted, r.release());
    g_object_unref(item);
}

void on_remove_found(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallRef> call(static_cast<CallRef*>(data));
    GError* error = nullptr;
    GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
    if (error) return (*call)->fail(error);
    remove_next(std::make_unique<Removal>(*call, items));
}

}  // namespace

LibsecretStore::LibsecretStore(SecretLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

LibsecretStore::~LibsecretStore() = default;

void LibsecretStore::open(Done done) {
    auto finish = [done = std::move(done)](Outcome o) { done(std::move(o.error)); };
    run(*impl_, std::move(finish), [](const CallRef& call, SecretService*) { call->end({}); });
}

void LibsecretStore::read(const std::string& key, ReadDone done) {
    run(*impl_, std::move(done), [key](const CallRef& call, SecretService* service) {
        GHashTable* attributes = attributes_of(key);
        // Unlocking asks the daemon for its prompt where it can show one.
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        secret_service_search(service, schema(), attributes, flags, call->cancellable(), on_read_found,
                              new CallRef(call));
        g_hash_table_unref(attributes);
    });
}

void LibsecretStore::save(const std::string& key, const std::string& value, Done done) {
    auto finish = [done = std::move(done)](Outcome o) { done(std::move(o.error)); };
    run(*impl_, std::move(finish), [key, value](const CallRef& call, SecretService* service) {
        GHashTable* attributes = attributes_of(key);
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        const std::string label = "Parvel: " + key;
        secret_service_store(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                             call->cancellable(), on_saved, new CallRef(call));
        secret_value_unref(secret);
        g_hash_table_unref(attributes);
    });
}

void LibsecretStore::remove(const std::string& key, Done done) {
    auto finish = [done = std::move(done)](Outcome o) { done(std::move(o.error)); };
    run(*impl_, std::move(finish), [key](const CallRef& call, SecretService* service) {
        GHashTable* attributes = attributes_of(key);
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
        secret_service_search(service, schema(), attributes, flags, call->cancellable(), on_remove_found,
                              new CallRef(call));
        g_hash_table_unref(attributes);
    });
}

}  // namespace parvel
