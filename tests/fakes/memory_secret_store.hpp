#pragma once
// An in-memory credential store for tests, which can be told to fail at each step.
#include "app/platform_ports.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace parvel::test {

class MemorySecretStore : public SecretStore {
    // Defined first: the members below deduce their types from it.
    template <class F>
    auto locked(F f) {
        std::lock_guard lock(mutex_);
        return f();
    }

public:
    // Each call answers inline, before it returns.
    void open(Done done) override { done(locked([&] { return fail_open_; })); }
    void read(const std::string& key, ReadDone done) override {
        done(locked([&]() -> ReadResult {
            if (fail_read_) return {std::nullopt, fail_read_};
            auto it = entries_.find(key);
            return {it == entries_.end() ? std::nullopt : std::optional(it->second), std::nullopt};
        }));
    }
    void save(const std::string& key, const std::string& value, Done done) override {
        done(locked([&] {
            if (!fail_save_) entries_[key] = value;
            return fail_save_;
        }));
    }
    void remove(const std::string& key, Done done) override {
        done(locked([&] {
            if (!fail_remove_) entries_.erase(key);
            return fail_remove_;
        }));
    }

    // What is stored under `key` now, bypassing any scripted failure.
    std::optional<std::string> get(const std::string& key) {
        return locked([&] {
            auto it = entries_.find(key);
            return it == entries_.end() ? std::nullopt : std::optional(it->second);
        });
    }
    void put(const std::string& key, const std::string& value) {
        locked([&] { entries_[key] = value; });
    }

    // From now on the step fails with this text (no value: succeeds again).
    void fail_open(PlatformError text) { locked([&] { fail_open_ = std::move(text); }); }
    void fail_read(PlatformError text) { locked([&] { fail_read_ = std::move(text); }); }
    void fail_save(PlatformError text) { locked([&] { fail_save_ = std::move(text); }); }
    void fail_remove(PlatformError text) { locked([&] { fail_remove_ = std::move(text); }); }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> entries_;
    PlatformError fail_open_, fail_read_, fail_save_, fail_remove_;
};

}  // namespace parvel::test
