// The pending browser wait on the real task runtime and real listeners.
#include "app/browser_wait.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/support/served_loopback.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace parvel {
namespace {

using namespace std::chrono_literals;
using loopback::QueryMap;
using WaitOutcome = CmdResult<QueryMap>;

// Port and token are copied out before the listener is moved into the task, so a test can still
// aim the browser's return at it and match its token; `outcome` is filled by the spawned task.
struct StartedWait {
    std::uint16_t port;
    std::string token;
    std::future<WaitOutcome> outcome;
};

// Hands the wait's result to a std::future by setting the shared promise; the promise sits behind
// a shared_ptr so it outlives start_wait and lives as long as the task does.
async::Task<void> run_wait(WaitingSlot& slot, loopback::Loopback listener,
                           std::shared_ptr<std::promise<WaitOutcome>> out) {
    out->set_value(co_await wait_loopback(slot, std::move(listener), "/done", test::echo_page));
}

// Starts a wait as a task of its own and returns once it holds the slot.
StartedWait start_wait(WaitingSlot& slot) {
    // EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in
    // functions that return void.
    auto listener = loopback::Loopback::bind(async::new_strand());
    EXPECT_TRUE(listener.has_value());
    StartedWait w{listener->port(), listener->token(), {}};
    auto promise = std::make_shared<std::promise<WaitOutcome>>();
    w.outcome = promise->get_future();
    // Any exception that escapes the task fails the test through ADD_FAILURE instead of passing
    // unseen.
    async::spawn(run_wait(slot, std::move(*listener), promise), [](std::exception_ptr) { ADD_FAILURE(); });
    return w;
}

// The task runs elsewhere, so start_wait returns before the wait has parked; polls every 5 ms, 200
// times, so about 1 s, for the slot to hold a handle, which is the sign the wait is pending.
void wait_until_parked(WaitingSlot& slot) {
    for (int i = 0; i < 200 && slot.empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(slot.empty());
}

// Gives nullopt when nothing arrived in time, so a hung wait fails an assertion instead of
// blocking forever in get().
std::optional<WaitOutcome> outcome_within(std::future<WaitOutcome>& f, std::chrono::milliseconds limit) {
    if (f.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return f.get();
}

// The port may close a little after the outcome is set; the do-while tries at least once and then
// every 5 ms until 100 ms have passed.
bool refused_within_100ms(std::uint16_t port) {
    const auto until = std::chrono::steady_clock::now() + 100ms;
    do {
        if (test::connection_refused(port)) return true;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// The expected path with the listener's own token under `an` and one extra key `k`, sent as a
// single raw request.
test::RawReply right_return(const StartedWait& w) {
    return test::exchange(w.port, {"GET /done?an=" + w.token + "&k=abc HTTP/1.1\r\n\r\n"});
}

// A correct return yields the whole query map, token included, and afterwards the slot is empty
// and the port refuses connections.
TEST(BrowserWait, AMatchingReturnGivesItsQueryAndEmptiesTheSlot) {
    WaitingSlot slot;
    StartedWait w = start_wait(slot);
    wait_until_parked(slot);
    EXPECT_EQ(right_return(w).status, 200);
    const auto outcome = outcome_within(w.outcome, 5s);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ(**outcome, (QueryMap{{"an", w.token}, {"k", "abc"}}));
    EXPECT_TRUE(slot.empty());
    EXPECT_TRUE(refused_within_100ms(w.port));
}

// Cancel from outside: the port must close within 100 ms, and the outcome is the Cancelled error
// with its fixed message.
TEST(BrowserWait, CancelEndsTheWaitAndClosesThePortAtOnce) {
    WaitingSlot slot;
    StartedWait w = start_wait(slot);
    wait_until_parked(slot);
    slot.cancel();
    EXPECT_TRUE(refused_within_100ms(w.port));
    const auto outcome = outcome_within(w.outcome, 1s);
    ASSERT_TRUE(outcome && outcome->has_error());
    EXPECT_EQ(outcome->error(), CmdError(CmdError::Code::Cancelled, "취소했어요."));
    EXPECT_TRUE(slot.empty());
}

// Parking a second wait aborts the first, yet the first one's cleanup must not take the second
// one's handle out of the slot.
TEST(BrowserWait, ANewerWaitAbortsTheOlderAndKeepsTheSlot) {
    WaitingSlot slot;
    StartedWait first = start_wait(slot);
    wait_until_parked(slot);
    StartedWait second = start_wait(slot);

    const auto first_outcome = outcome_within(first.outcome, 2s);
    ASSERT_TRUE(first_outcome && first_outcome->has_error());
    EXPECT_EQ(first_outcome->error().code(), CmdError::Code::Cancelled);
    EXPECT_TRUE(refused_within_100ms(first.port));

    // The first wait's end left the second one's handle in the slot: cancel still reaches it.
    EXPECT_FALSE(slot.empty());
    // The second listener is still accepting: only the first was torn down.
    EXPECT_FALSE(test::connection_refused(second.port));
    // The slot still holds the second wait's handle, so this cancel reaches it.
    slot.cancel();
    const auto second_outcome = outcome_within(second.outcome, 2s);
    ASSERT_TRUE(second_outcome && second_outcome->has_error());
    EXPECT_EQ(second_outcome->error().code(), CmdError::Code::Cancelled);
    EXPECT_TRUE(refused_within_100ms(second.port));
}

// Once the first wait is aborted, the second one still serves a real browser return to the end.
TEST(BrowserWait, ANewerWaitStillEndsNormally) {
    WaitingSlot slot;
    StartedWait first = start_wait(slot);
    wait_until_parked(slot);
    StartedWait second = start_wait(slot);
    // Only that the first wait has finished matters here, not which outcome it gave.
    ASSERT_TRUE(outcome_within(first.outcome, 2s));
    EXPECT_EQ(right_return(second).status, 200);
    const auto outcome = outcome_within(second.outcome, 5s);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_EQ((*outcome)->at("k"), "abc");
    EXPECT_TRUE(slot.empty());
}

TEST(BrowserWait, TimeoutIsCodeErrorAndLeavesTheSlotEmpty) {
    // 300 ms overall with no request ever sent, so the wait has to end by timeout well inside the
    // 5 s allowed below.
    WaitingSlot slot({.overall = 300ms, .read = 200ms, .read_bytes = 16384});
    StartedWait w = start_wait(slot);
    const auto outcome = outcome_within(w.outcome, 5s);
    ASSERT_TRUE(outcome && outcome->has_error());
    // Compared with what error() builds from the timeout message.
    EXPECT_EQ(outcome->error(), error("시간 안에 끝나지 않았어요. 다시 해 주세요."));
    EXPECT_TRUE(slot.empty());
    // Checked once, not polled: the port is already closed by the time the outcome is ready.
    EXPECT_TRUE(test::connection_refused(w.port));
    slot.cancel();  // nothing pending: nothing happens
    EXPECT_TRUE(slot.empty());
}

TEST(BrowserWait, AnAbortAfterTheEndLeavesTheWaitsOwnResult) {
    // The wait has ended but has not yet looked at the slot again when the abort comes: the
    // task is over, so the abort changes nothing and the query stands.
    WaitingSlot slot;
    // Serves directly instead of going through the slot, so the test decides when the abort comes:
    // here only after the task has ended.
    auto listener = loopback::Loopback::bind(async::new_strand());
    ASSERT_TRUE(listener);
    const std::uint16_t port = listener->port();
    const std::string token = listener->token();
    auto task = async::spawn_abortable(
        loopback::serve(std::move(*listener), "/done", test::echo_page, slot.limits()));
    EXPECT_EQ(test::exchange(port, {"GET /done?an=" + token + " HTTP/1.1\r\n\r\n"}).status, 200);
    // The first join waits until the served return ends the task.
    const auto first = async::block_on(task.join());
    ASSERT_TRUE(first.has_value());
    // The abort comes after the end; the next join must still give the served result and not an
    // aborted one.
    task.abort_handle().abort();
    const auto again = async::block_on(task.join());
    // The outer value says the task was not aborted; the inner one is the served query itself.
    ASSERT_TRUE(again.has_value() && again->has_value());
    EXPECT_EQ((*again)->at("an"), token);
}

// Sleeps 10 s so the task stays pending for as long as the test below needs it.
async::Task<int> sleep_long() {
    co_await async::sleep_for(10s);
    co_return 0;
}

// a and b stand for two waits; parking b aborts a, and a's late clear must not remove b's handle,
// which only b's own clear removes.
TEST(BrowserWait, ClearingOnlyRemovesTheOwnHandle) {
    WaitingSlot slot;
    auto a = async::spawn_abortable(sleep_long());
    auto b = async::spawn_abortable(sleep_long());
    slot.park(a.abort_handle());
    slot.park(b.abort_handle());  // aborts a
    EXPECT_EQ(async::block_on(a.join()).error().kind, async::TaskFailure::Kind::Aborted);
    slot.clear_if_own(a.abort_handle());
    EXPECT_FALSE(slot.empty());
    slot.clear_if_own(b.abort_handle());
    EXPECT_TRUE(slot.empty());
    // Ends b now so its 10 s sleep does not outlast the test.
    b.abort_handle().abort();
}

}  // namespace
}  // namespace parvel
