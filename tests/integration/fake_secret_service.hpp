#pragma once
// A Secret Service of the test's own, on a private bus: one entry, in a locked keyring, behind an
// unlock prompt that this fake answers as the test says. Speaks the protocol's plain session.
#include "platform/secret/glib_thread.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <string>

namespace parvel::test {

class FakeSecretService {
public:
    enum class Prompt {
        Answered,   // shown at once, unlocked by "the person" after the delay
        Unanswered, // shown at once, never answered
        Silent,     // the request to show it is never answered
    };
    // The entry has attributes service "kr.dodid.parvel" and key `key`.
    FakeSecretService(const std::string& bus_address, std::string key, std::string secret, Prompt prompt,
                      std::chrono::milliseconds delay = {});
    ~FakeSecretService();

    // Whether the client took the prompt down (Dismiss).
    bool dismissed() const { return dismissed_; }

    // GDBus's entry points.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          GDBusMethodInvocation*, gpointer);
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                 gpointer);

private:
    void method(const std::string& path, const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation);
    void complete_prompt();

    std::string key_;
    std::string secret_;
    Prompt prompt_;
    std::chrono::milliseconds delay_;
    bool locked_ = true;  // the fake's thread only
    std::atomic<bool> dismissed_{false};
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    GDBusMethodInvocation* unanswered_ = nullptr;
    GlibThread loop_;
};

}  // namespace parvel::test
