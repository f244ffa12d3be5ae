#include "core/async/lock.hpp"
#include "core/async/timeout.hpp"
#include "tests/unit/async/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace parvel::async {
namespace {

using namespace std::chrono_literals;
using parvel::testing::wait_until;

// Counts how many tasks are inside at once; a second one inside is a broken exclusion.
struct Occupancy {
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};
    void enter() {
        int now = ++inside;
        int seen = max_inside.load();
        while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {}
    }
    void leave() { --inside; }
};

Task<void> hammer(AsyncMutex& m, Occupancy& occ, long& counter, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        auto g = co_await m.lock();
        occ.enter();
        long seen = counter;
        if (i % 3 == 0) co_await sleep_for(0ms);  // give up the thread while holding the lock
        counter = seen + 1;
        occ.leave();
    }
}

TEST(AsyncMutex, ManyTasksNeitherOverlapNorGetLost) {
    AsyncMutex m;
    Occupancy occ;
    long counter = 0;
    constexpr int kTasks = 64, kRounds = 200;
    for (int t = 0; t < kTasks; ++t) {
        spawn(hammer(m, occ, counter, kRounds), [](std::exception_ptr) { ADD_FAILURE() << "task threw"; });
    }
    // Every task ends only if no wake-up was lost; the lock is free again afterwards.
    ASSERT_TRUE(wait_until([&] {
        auto r = block_on(with_timeout(m.lock(), 10ms));
        return r.has_value() && counter == long{kTasks} * kRounds;
    }, 30s)) << "counter " << counter;
    EXPECT_EQ(occ.max_inside.load(), 1);
    EXPECT_EQ(m.waiting(), 0u);
}

Task<void> take_and_record(AsyncMutex& m, std::mutex& log_mutex, std::vector<int>& log, int id) {
    auto g = co_await m.lock();
    std::lock_guard lk(log_mutex);
    log.push_back(id);
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
    AsyncMutex m;
    std::mutex log_mutex;
    std::vector<int> log;
    auto holder = std::make_optional(block_on(m.lock()));
    constexpr int kWaiters = 20;
    for (int i = 0; i < kWaiters; ++i) {
        spawn(take_and_record(m, log_mutex, log, i), [](std::exception_ptr) {});
        ASSERT_TRUE(wait_until([&] { return m.waiting() == std::size_t(i + 1); }));
    }
    holder.reset();
    ASSERT_TRUE(wait_until([&] { std::lock_guard lk(log_mutex); return log.size() == kWaiters; }));
    std::vector<int> expected(kWaiters);
    for (int i = 0; i < kWaiters; ++i) expected[i] = i;
    EXPECT_EQ(log, expected);
}

TEST(AsyncMutex, AWaitThatTimesOutTakesNothing) {
    AsyncMutex m;
    auto holder = std::make_optional(block_on(m.lock()));
    EXPECT_FALSE(block_on(with_timeout(m.lock(), 20ms)).has_value());
    EXPECT_EQ(m.waiting(), 0u);
    holder.reset();
    // Free again: the timed-out waiter did not end up holding it.
    EXPECT_TRUE(block_on(with_timeout(m.lock(), 5s)).has_value());
}

// Logs while it holds the lock, so the log shows the order in which holders got it.
Task<void> take_and_log(AsyncRwLock& l, bool write, std::mutex& mu, std::vector<std::string>& log) {
    auto log_it = [&] {
        std::lock_guard lk(mu);
        log.push_back(write ? "writer" : "reader");
    };
    if (write) {
        auto g = co_await l.write();
        log_it();
    } else {
        auto g = co_await l.read();
        log_it();
    }
}

TEST(AsyncRwLock, ReadersShareWritersExclude) {
    AsyncRwLock l;
    {
        auto r1 = block_on(l.read());
        // A second reader gets in at once; a writer does not.
        EXPECT_TRUE(block_on(with_timeout(l.read(), 5s)).has_value());
        EXPECT_FALSE(block_on(with_timeout(l.write(), 20ms)).has_value());
    }
    {
        auto w = block_on(l.write());
        EXPECT_FALSE(block_on(with_timeout(l.read(), 20ms)).has_value());
        EXPECT_FALSE(block_on(with_timeout(l.write(), 20ms)).has_value());
    }
    EXPECT_TRUE(block_on(with_timeout(l.write(), 5s)).has_value());
}

TEST(AsyncRwLock, AWaitingWriterKeepsNewReadersOut) {
    AsyncRwLock l;
    std::mutex mu;
    std::vector<std::string> log;
    auto r1 = std::make_optional(block_on(l.read()));
    spawn(take_and_log(l, true, mu, log), [](std::exception_ptr) {});
    ASSERT_TRUE(wait_until([&] { return l.waiting() == 1; }));
    spawn(take_and_log(l, false, mu, log), [](std::exception_ptr) {});
    ASSERT_TRUE(wait_until([&] { return l.waiting() == 2; }));  // the reader queued behind the writer
    r1.reset();
    ASSERT_TRUE(wait_until([&] { std::lock_guard lk(mu); return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"writer", "reader"}));
}

TEST(AsyncRwLock, ReadersBehindAWriterThatGaveUpGetIn) {
    AsyncRwLock l;
    std::mutex mu;
    std::vector<std::string> log;
    auto r1 = block_on(l.read());  // held throughout
    std::promise<bool> writer_gave_up;
    spawn([](AsyncRwLock& l, std::promise<bool>& p) -> Task<void> {
        p.set_value(!(co_await with_timeout(l.write(), 200ms)).has_value());
    }(l, writer_gave_up), [](std::exception_ptr) {});
    ASSERT_TRUE(wait_until([&] { return l.waiting() == 1; }));
    spawn(take_and_log(l, false, mu, log), [](std::exception_ptr) {});
    EXPECT_TRUE(writer_gave_up.get_future().get());
    // Nobody releases anything: the cancelled writer alone must let the reader through.
    EXPECT_TRUE(wait_until([&] { std::lock_guard lk(mu); return log.size() == 1; }));
    EXPECT_EQ(l.waiting(), 0u);
}

}  // namespace
}  // namespace parvel::async
