// A handler that throws under a task (as a Beast read does when a reply's length cannot be
// allocated) ends that task with an error and leaves the runtime serving the next one.
#include "core/async/abortable.hpp"
#include "core/async/runtime.hpp"
#include "tests/support/wait_until.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace parvel::async {
namespace {

using namespace std::chrono_literals;

// Completes through a plain handler on the task's executor that throws before it resumes the task.
template <class Token>
auto async_throwing_step(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [](auto handler) {
            auto ex = boost::asio::get_associated_executor(handler);
            // The handler dies with the lambda while the exception unwinds, never called.
            boost::asio::post(ex, [h = std::move(handler)]() mutable { throw std::bad_alloc(); });
        },
        token);
}

Task<void> step_that_throws_in_a_handler() { co_await async_throwing_step(boost::asio::use_awaitable); }

Task<int> throws_in_a_handler_then_returns() {
    co_await async_throwing_step(boost::asio::use_awaitable);
    co_return 1;
}

Task<int> answer(int v) {
    co_await sleep_for(1ms);
    co_return v;
}

const std::string kLost = "task failed: a step of the task failed inside an I/O handler";

TEST(HandlerFailure, EndsASpawnedTaskWithItsErrorAndTheNextTaskRuns) {
    for (int round = 0; round < 3; ++round) {
        std::mutex m;
        std::optional<std::string> reported;
        spawn(step_that_throws_in_a_handler(), [&](std::exception_ptr e) {
            std::lock_guard lk(m);
            reported = describe_failure(e);
        });
        ASSERT_TRUE(parvel::test::wait_until([&] {
            std::lock_guard lk(m);
            return reported.has_value();
        })) << "the task ended without a report";
        EXPECT_EQ(*reported, kLost);
        EXPECT_EQ(block_on(answer(round)), round);  // the process and its workers are still here
    }
}

TEST(HandlerFailure, AnAbortableTaskJoinsWithTheFailure) {
    auto t = spawn_abortable(throws_in_a_handler_then_returns());
    auto r = block_on(t.join());
    ASSERT_TRUE(r.has_error());
    EXPECT_EQ(r.error().kind, TaskFailure::Kind::Threw);
    EXPECT_EQ(r.error().what, kLost);
    EXPECT_EQ(block_on(answer(5)), 5);
}

TEST(HandlerFailure, BlockOnRethrowsIt) {
    EXPECT_THROW(block_on(step_that_throws_in_a_handler()), std::runtime_error);
    EXPECT_EQ(block_on(answer(6)), 6);
}

}  // namespace
}  // namespace parvel::async
