#include "platform/secret/libsecret_store.hpp"

#include "app/credentials.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace parvel {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "kr.dodid.parvel.Credential",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    };
    return &s;
}

// One blocking libsecret call with a time limit: a watchdog cancels it when the limit passes.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), watchdog_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
                  expired_ = true;
                  g_cancellable_cancel(cancellable_);
              }
          }),
          limit_(limit) {}

    ~Deadline() {
        finish();
        g_object_unref(cancellable_);
    }

    GCancellable* cancellable() const { return cancellable_; }

    // The failure text of a call that reported `error`; frees it.
    std::string failure(GError* error) {
        finish();
        std::string text = expired_ ? "no answer from the secret service within " + limit_text() : error->message;
        g_error_free(error);
        return text;
    }

private:
    void finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
    }

    std::string limit_text() const {
        if (limit_.count() % 1000 == 0) return std::to_string(limit_.count() / 1000) + " s";
        return std::to_string(limit_.count()) + " ms";
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watchdog_;
    std::chrono::milliseconds limit_;
};

}  // namespace

PlatformError LibsecretStore::open() {
    Deadline deadline(limit_);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    if (error) return deadline.failure(error);
    g_object_unref(service);
    return std::nullopt;
}

SecretStore::ReadResult LibsecretStore::read(const std::string& key) {
    Deadline deadline(limit_);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error, "service",
                                                            kCredentialService, "key", key.c_str(), nullptr);
    if (error) return {std::nullopt, deadline.failure(error)};
    if (!value) return {std::nullopt, std::nullopt};  // no such entry
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string text(data, length);
    secret_value_unref(value);
    return {std::move(text), std::nullopt};
}

PlatformError LibsecretStore::save(const std::string& key, const std::string& value) {
    Deadline deadline(limit_);
    GError* error = nullptr;
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = "Parvel: " + key;
    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                      deadline.cancellable(), &error, "service", kCredentialService, "key",
                                      key.c_str(), nullptr);
    secret_value_unref(secret);
    if (error) return deadline.failure(error);
    return std::nullopt;
}

PlatformError LibsecretStore::remove(const std::string& key) {
    Deadline deadline(limit_);
    GError* error = nullptr;
    // FALSE without an error: there was no such entry, which counts as removed.
    secret_password_clear_sync(schema(), deadline.cancellable(), &error, "service", kCredentialService, "key",
                               key.c_str(), nullptr);
    if (error) return deadline.failure(error);
    return std::nullopt;
}

}  // namespace parvel
