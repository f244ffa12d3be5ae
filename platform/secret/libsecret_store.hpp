#pragma once
// The credential store of the Linux desktop: the Secret Service (gnome-keyring, KWallet) through
// libsecret. Entries are found by the attributes service "kr.dodid.parvel" and key.
#include "app/platform_ports.hpp"

#include <chrono>

namespace parvel {

class LibsecretStore final : public SecretStore {
public:
    // A call that does not answer within `limit` fails: a locked keyring may wait for an unlock
    // prompt nobody sees.
    explicit LibsecretStore(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}

    PlatformError open() override;
    ReadResult read(const std::string& key) override;
    PlatformError save(const std::string& key, const std::string& value) override;
    PlatformError remove(const std::string& key) override;

private:
    std::chrono::milliseconds limit_;
};

}  // namespace parvel
