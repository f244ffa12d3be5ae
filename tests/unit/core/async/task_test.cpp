/*
 * Checks abortable tasks, their abort handles and with_timeout on the async runtime. value_after
 * and throws_after sleep and then return or throw, and spawn_abortable starts them as tasks.
 * join_within joins each task under a long limit, so a task that never ends fails the test instead
 * of hanging it. The tests cover an abort before, after and racing a task's end, an abort while
 * the task is queued on an AsyncMutex, and abort-handle equality. They also cover with_timeout's
 * race between an operation and its deadline, including exceptions, operations that return void,
 * and a caller that is itself aborted.
 */
#include "core/async/abortable.hpp"
#include "core/async/lock.hpp"
#include "core/async/timeout.hpp"
#include "tests/support/wait_until.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace parvel::async {
namespace {

using namespace std::chrono_literals;
using parvel::test::wait_until;

// Gives a task whose length the test chooses; a 60s delay keeps it running until it is aborted or
// cancelled.
Task<int> value_after(Duration d, int v) {
    co_await sleep_for(d);
    co_return v;
}

// The exception is raised after a real suspension, so it comes out of a resumed task and not out
// of its start.
Task<int> throws_after(Duration d) {
    co_await sleep_for(d);
    throw std::runtime_error("boom");
}

// Joins with a generous limit so a task that ignores its abort fails the test instead of hanging it.
TaskResult<int> join_within(const AbortableTask<int>& t, Duration limit = 10s) {
    // with_timeout yields an empty result when the limit passes first, and the task's own result
    // otherwise.
    auto r = block_on(with_timeout(t.join(), limit));
    if (!r) {
        ADD_FAILURE() << "task did not end in time";
        // Returns a Threw failure with the text "hung", so the caller's later checks also fail
        // instead of reading a result that was never produced.
        return TaskFailure{TaskFailure::Kind::Threw, "hung"};
    }
    return *r;
}

TEST(AbortableTask, AbortBeforeTheEndGivesAborted) {
    // A 60s sleep guarantees that the abort lands long before the task could end.
    auto t = spawn_abortable(value_after(60s, 7));
    // The handle is copied into the thread, and the thread is joined before join_within, so the
    // abort has already been issued when the join starts.
    std::thread other([h = t.abort_handle()] { h.abort(); });  // fired from a foreign thread
    other.join();
    auto r = join_within(t);
    ASSERT_TRUE(r.has_error());
    EXPECT_EQ(r.error().kind, TaskFailure::Kind::Aborted);
}

// An abort after the result exists changes nothing, even twice, and the task can be joined a
// second time with the same value.
TEST(AbortableTask, AbortAfterTheEndLeavesTheResult) {
    auto t = spawn_abortable(value_after(0s, 7));
    auto first = join_within(t);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 7);
    t.abort_handle().abort();
    t.abort_handle().abort();
    auto again = join_within(t);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 7);
}

TEST(AbortableTask, AThrowingTaskIsReportedNotLost) {
    auto t = spawn_abortable(throws_after(0s));
    auto r = join_within(t);
    ASSERT_TRUE(r.has_error());
    EXPECT_EQ(r.error().kind, TaskFailure::Kind::Threw);
    // The failure text carries the exception's message.
    EXPECT_NE(r.error().what.find("boom"), std::string::npos);
}

TEST(AbortableTask, AbortRacingTheEndGivesOneOfTheTwoOutcomes) {
    // Aborts land before, during and after the end; each task still ends exactly one way.
    for (int i = 0; i < 300; ++i) {
        // The task lengths cycle from 0 to 300µs (i % 7 * 50, so i = 13 gives 300µs), and odd
        // rounds also wait i % 5 * 40µs, up to 160µs, before aborting, so aborts land on both
        // sides of the end.
        auto t = spawn_abortable(value_after(std::chrono::microseconds(i % 7 * 50), i));
        if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(i % 5 * 40));
        t.abort_handle().abort();
        auto r = join_within(t);
        // Either the value is this round's i, or the failure is Aborted; no other outcome is
        // accepted.
        if (r.has_value()) EXPECT_EQ(*r, i);
        else EXPECT_EQ(r.error().kind, TaskFailure::Kind::Aborted);
    }
}

Task<int> lock_then(AsyncMutex& m, std::atomic<bool>& got) {
    auto g = co_await m.lock();
    got = true;
    co_return 1;
}

TEST(AbortableTask, AbortedWhileWaitingForALockTakesNothing) {
    AsyncMutex m;
    std::atomic<bool> got{false};
    // The optional lets the test release the held lock at a chosen point by calling reset.
    auto holder = std::make_optional(block_on(m.lock()));
    auto t = spawn_abortable(lock_then(m, got));
    // The test waits until the task is queued, so the abort hits a waiter and not a task that has
    // not yet reached the lock.
    ASSERT_TRUE(wait_until([&] { return m.waiting() == 1; }));
    t.abort_handle().abort();
    auto r = join_within(t);
    ASSERT_TRUE(r.has_error());
    EXPECT_EQ(r.error().kind, TaskFailure::Kind::Aborted);
    EXPECT_FALSE(got);
    // The aborted waiter has left the queue.
    EXPECT_EQ(m.waiting(), 0u);
    holder.reset();
    // The lock can be taken again, so it was not handed to the aborted waiter.
    EXPECT_TRUE(block_on(with_timeout(m.lock(), 5s)).has_value());
}

// Handles fetched by separate calls compare equal when they come from the same task.
TEST(AbortHandle, EqualOnlyForTheSameTask) {
    auto a = spawn_abortable(value_after(0s, 1));
    auto b = spawn_abortable(value_after(0s, 2));
    EXPECT_TRUE(a.abort_handle() == a.abort_handle());
    EXPECT_FALSE(a.abort_handle() == b.abort_handle());
}

TEST(WithTimeout, TheFirstToFinishDecides) {
    // An empty expected value means the deadline won.
    struct Case { Duration op; Duration limit; std::optional<int> expected; };
    const Case cases[] = {
        {0ms, 5s, 5},                // finishes well inside
        {60s, 20ms, std::nullopt},   // the deadline cancels a long wait at once
        {50ms, 0ms, std::nullopt},   // a zero limit is already over
    };
    // Each row runs on its own, so a slow or failing row does not change the next one.
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(block_on(with_timeout(value_after(c.op, 5), c.limit)), c.expected);
        // 30s is well below the 60s operation, so this bound shows that a long wait is cancelled
        // and not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    }
}

TEST(WithTimeout, AnExceptionOfTheOperationPassesThrough) {
    // An exception from the operation reaches the caller instead of being reported as a timeout.
    EXPECT_THROW(block_on(with_timeout(throws_after(0ms), 5s)), std::runtime_error);
}

// Used to check with_timeout on an operation that returns no value.
Task<void> void_after(Duration d) { co_await sleep_for(d); }

TEST(WithTimeout, VoidOperations) {
    // For a void operation, the result tests true when the operation finished within the limit and
    // false when the deadline won.
    EXPECT_TRUE(block_on(with_timeout(void_after(0ms), 5s)));
    EXPECT_FALSE(block_on(with_timeout(void_after(60s), 20ms)));
}

TEST(WithTimeout, AnAbortedCallerStopsAtOnce) {
    // The deadline is far away; aborting the task that waits must not report a timeout or hang.
    auto t = spawn_abortable([]() -> Task<int> {
        // Both the operation and the limit are 60s, so neither can finish before the abort.
        auto r = co_await with_timeout(value_after(60s, 1), 60s);
        // A timeout result would come out as the value 2 rather than as Aborted, so the check
        // below tells the two outcomes apart.
        co_return r ? 1 : 2;
    }());
    // The 10ms pause lets the task start waiting inside with_timeout before the abort.
    std::this_thread::sleep_for(10ms);
    t.abort_handle().abort();
    auto r = join_within(t);
    ASSERT_TRUE(r.has_error());
    EXPECT_EQ(r.error().kind, TaskFailure::Kind::Aborted);
}

}  // namespace
}  // namespace parvel::async
