#pragma once
// The narrow interfaces through which the application reaches the platform. The real Linux
// implementations live in platform/; tests and parvel-invoke use small fakes.
#include <functional>
#include <optional>
#include <string>

namespace parvel {

// Outcome of a platform call: empty on success, else the platform's own error text.
using PlatformError = std::optional<std::string>;

// The system's credential store. Every call returns at once and hands its outcome to `done`
// exactly once, from any thread (inline or from a thread of the store's own), within the store's
// own time limit: a call never holds the caller's thread while the store thinks.
class SecretStore {
public:
    struct ReadResult {
        std::optional<std::string> value;  // no value: the entry does not exist
        PlatformError error;
    };
    using Done = std::function<void(PlatformError)>;
    using ReadDone = std::function<void(ReadResult)>;

    virtual ~SecretStore() = default;
    // Reaches the store itself (connecting on first use). Every operation opens it first, so a
    // store that cannot be reached is told apart from an entry that cannot be read or written.
    virtual void open(Done done) { done(std::nullopt); }
    // An entry the store holds but cannot show (a locked keyring) is an error, never "no value".
    virtual void read(const std::string& key, ReadDone done) = 0;
    virtual void save(const std::string& key, const std::string& value, Done done) = 0;
    // Deleting an absent entry is success; an entry that could not be reached is an error.
    virtual void remove(const std::string& key, Done done) = 0;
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
