#pragma once
// Platform ports for tests: ones that do nothing, an opener that records what it would open, a
// window that counts how often it was brought forward. The credential store is memory_secret_store.
#include "app/platform_ports.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parvel::test {

class NoOpener : public UrlOpener {
public:
    PlatformError open(const std::string&) override { return std::nullopt; }
};

class NoWindow : public WindowHost {
public:
    void focus_main_window() override {}
};

class RecordingOpener : public UrlOpener {
public:
    PlatformError open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
        changed_.notify_all();
        return failure_;
    }
    void fail_with(std::string text) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(text);
    }
    // The n-th URL opened (counted from 1), waiting up to `limit` for it.
    std::optional<std::string> wait_url(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return urls_.size() >= n; })) return std::nullopt;
        return urls_[n - 1];
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return urls_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> urls_;
    PlatformError failure_;
};

class CountingWindow : public WindowHost {
public:
    void focus_main_window() override { ++focused; }
    std::atomic<int> focused{0};
};

}  // namespace parvel::test
