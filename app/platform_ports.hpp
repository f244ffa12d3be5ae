#pragma once
// The narrow interfaces through which the application reaches the platform. The real Linux
// implementations live in platform/; tests and parvel-invoke use small fakes.
#include <optional>
#include <string>

namespace parvel {

// Outcome of a platform call: empty on success, else the platform's own error text.
using PlatformError = std::optional<std::string>;

// The system's credential store. Blocking calls: never made on the window thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Reaches the store itself (connecting on first use). Every operation opens it first, so a
    // store that cannot be reached is told apart from an entry that cannot be read or written.
    virtual PlatformError open() { return std::nullopt; }
    struct ReadResult {
        std::optional<std::string> value;  // no value: the entry does not exist
        PlatformError error;
    };
    virtual ReadResult read(const std::string& key) = 0;
    virtual PlatformError save(const std::string& key, const std::string& value) = 0;
    // Deleting an absent entry is success.
    virtual PlatformError remove(const std::string& key) = 0;
};

// Opens an already checked https URL with the system's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual PlatformError open(const std::string& url) = 0;
};

// The window "main". Safe to call from any thread; does not wait for the window to react.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void focus_main_window() = 0;
};

// What the platform lends the application for its whole life.
struct PlatformPorts {
    SecretStore& secrets;
    UrlOpener& opener;
    WindowHost& window;
};

}  // namespace parvel
