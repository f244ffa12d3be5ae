#pragma once
// The credential store of the Linux desktop: the Secret Service (gnome-keyring, KWallet) through
// libsecret. Entries are found by the attributes service "kr.dodid.parvel" and key.
#include "app/platform_ports.hpp"

#include <chrono>
#include <memory>

namespace parvel {

struct SecretLimits {
    // A daemon that says nothing at all (stopped, or stuck) fails after this.
    std::chrono::milliseconds answer = std::chrono::seconds(10);
    // Once the daemon shows its own prompt (unlock or create a keyring), a person types a password:
    // the call then waits this long from that moment.
    std::chrono::milliseconds prompt = std::chrono::minutes(2);
};

// Calls run as asynchronous libsecret calls on a GLib loop of the store's own thread, each with a
// cancellable that its time limit cancels; callers' threads never wait on the daemon.
class LibsecretStore final : public SecretStore {
public:
    // Reaches the Secret Service on the session bus.
    explicit LibsecretStore(SecretLimits limits = {});
    ~LibsecretStore() override;

    void open(Done done) override;
    void read(const std::string& key, ReadDone done) override;
    void save(const std::string& key, const std::string& value, Done done) override;
    void remove(const std::string& key, Done done) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvel
