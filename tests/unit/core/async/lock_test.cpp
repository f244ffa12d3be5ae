#include "core/async/lock.hpp"
#include "core/async/timeout.hpp"
#include "tests/support/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace parvel::async {
namespace {

using namespace std::chrono_literals;
using parvel::test::wait_until;

// What the tasks of one test share. Every task holds it, so a task still releasing its lock after
// the test's last check never touches freed memory.
struct Shared {
    AsyncMutex mutex;
    AsyncRwLock rw;

    // How many tasks are inside at once; a second one inside is a broken exclusion.
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};
    long counter = 0;  // changed only under `mutex`

    std::mutex log_mutex;
    std::vector<std::string> log;

    void enter() {
        int now = ++inside;
        int seen = max_inside.load();
        while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {}
    }
    void leave() { --inside; }
    void note(std::string s) {
        std::lock_guard lk(log_mutex);
        log.push_back(std::move(s));
    }
    std::vector<std::string> logged() {
        std::lock_guard lk(log_mutex);
        return log;
    }
};
using SharedPtr = std::shared_ptr<Shared>;

void must_not_throw(std::exception_ptr) { ADD_FAILURE() << "task threw"; }

Task<void> hammer(SharedPtr s, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        auto g = co_await s->mutex.lock();
        s->enter();
        long seen = s->counter;
        if (i % 3 == 0) co_await sleep_for(0ms);  // give up the thread while holding the lock
        s->counter = seen + 1;
        s->leave();
    }
}

TEST(AsyncMutex, ManyTasksNeitherOverlapNorGetLost) {
    auto s = std::make_shared<Shared>();
    constexpr int kTasks = 64, kRounds = 200;
    for (int t = 0; t < kTasks; ++t) spawn(hammer(s, kRounds), must_not_throw);
    // Every task ends only if no wake-up was lost; the lock is free again afterwards.
    long last = 0;
    ASSERT_TRUE(wait_until([&] {
        auto r = block_on(with_timeout(s->mutex.lock(), 10ms));
        if (r) last = s->counter;
        return r && last == long{kTasks} * kRounds;
    }, 30s)) << "counter " << last;
    EXPECT_EQ(s->max_inside.load(), 1);
    EXPECT_EQ(s->mutex.waiting(), 0u);
}

Task<void> lock_and_note(SharedPtr s, std::string name) {
    auto g = co_await s->mutex.lock();
    s->note(std::move(name));
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
    auto s = std::make_shared<Shared>();
    auto holder = std::make_optional(block_on(s->mutex.lock()));
    constexpr int kWaiters = 20;
    std::vector<std::string> expected;
    for (int i = 0; i < kWaiters; ++i) {
        spawn(lock_and_note(s, std::to_string(i)), must_not_throw);
        ASSERT_TRUE(wait_until([&] { return s->mutex.waiting() == std::size_t(i + 1); }));
        expected.push_back(std::to_string(i));
    }
    holder.reset();
    ASSERT_TRUE(wait_until([&] { return s->logged().size() == kWaiters; }));
    EXPECT_EQ(s->logged(), expected);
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

// Notes its name while it holds the lock, so the log shows the order in which holders got it.
Task<void> take_and_note(SharedPtr s, bool write) {
    if (write) {
        auto g = co_await s->rw.write();
        s->note("writer");
    } else {
        auto g = co_await s->rw.read();
        s->note("reader");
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
    auto s = std::make_shared<Shared>();
    auto r1 = std::make_optional(block_on(s->rw.read()));
    spawn(take_and_note(s, true), must_not_throw);
    ASSERT_TRUE(wait_until([&] { return s->rw.waiting() == 1; }));
    spawn(take_and_note(s, false), must_not_throw);
    ASSERT_TRUE(wait_until([&] { return s->rw.waiting() == 2; }));  // the reader queued behind the writer
    r1.reset();
    ASSERT_TRUE(wait_until([&] { return s->logged().size() == 2; }));
    EXPECT_EQ(s->logged(), (std::vector<std::string>{"writer", "reader"}));
}

Task<void> give_up_writing(SharedPtr s, Duration limit, std::promise<bool>& gave_up) {
    gave_up.set_value(!(co_await with_timeout(s->rw.write(), limit)).has_value());
}

TEST(AsyncRwLock, ReadersBehindAWriterThatGaveUpGetIn) {
    auto s = std::make_shared<Shared>();
    auto r1 = block_on(s->rw.read());  // held throughout
    std::promise<bool> writer_gave_up;
    spawn(give_up_writing(s, 200ms, writer_gave_up), must_not_throw);
    ASSERT_TRUE(wait_until([&] { return s->rw.waiting() == 1; }));
    spawn(take_and_note(s, false), must_not_throw);
    EXPECT_TRUE(writer_gave_up.get_future().get());
    // Nobody releases anything: the cancelled writer alone must let the reader through.
    EXPECT_TRUE(wait_until([&] { return s->logged().size() == 1; }));
    EXPECT_EQ(s->rw.waiting(), 0u);
}

}  // namespace
}  // namespace parvel::async
