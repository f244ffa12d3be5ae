/*
 * Keeps at most one browser wait alive. wait_loopback spawns the loopback server as an abortable
 * task, parks its handle in the slot (which aborts any earlier wait), joins the task, then clears
 * the slot only if no newer wait has replaced it.
 */
#include "app/browser_wait.hpp"

#include "core/texts.hpp"

namespace parvel {

void WaitingSlot::park(async::AbortHandle mine) {
    std::lock_guard lock(mutex_);
    if (handle_) handle_->abort();
    handle_ = std::move(mine);
}

void WaitingSlot::clear_if_own(const async::AbortHandle& mine) {
    std::lock_guard lock(mutex_);
    if (handle_ && *handle_ == mine) handle_.reset();
}

void WaitingSlot::cancel() {
    std::lock_guard lock(mutex_);
    if (handle_) {
        handle_->abort();
        handle_.reset();
    }
}

bool WaitingSlot::empty() {
    std::lock_guard lock(mutex_);
    return !handle_.has_value();
}

CmdError cancelled_error() { return {CmdError::Code::Cancelled, texts::kWaitCancelled}; }

async::Task<CmdResult<loopback::QueryMap>> wait_loopback(WaitingSlot& slot, loopback::Loopback listener,
                                                         std::string expected_path, loopback::PageFn page) {
    const auto task =
        async::spawn_abortable(loopback::serve(std::move(listener), std::move(expected_path), page, slot.limits()));
    const async::AbortHandle mine = task.abort_handle();
    slot.park(mine);
    // The outcome has two layers: first the task's own failure (aborted, or failed with the
    // runtime's text), then the serve result's loopback failure.
    async::TaskResult<loopback::ServeResult> ended = co_await task.join();
    slot.clear_if_own(mine);
    if (!ended) {
        if (ended.error().kind == async::TaskFailure::Kind::Aborted) co_return cancelled_error();
        co_return error(ended.error().what);
    }
    if (!*ended) co_return CmdError::from_loopback(ended->error());
    co_return std::move(**ended);
}

}  // namespace parvel
