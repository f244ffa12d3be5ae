#pragma once
// The one pending browser wait (sign-in or Discord consent). Starting a wait aborts the one
// before it; cancel_wait aborts whatever waits. The slot holds only an abort handle, behind a plain
// mutex that is held for an instant and never across a wait.
#include "app/cmd_error.hpp"
#include "core/async/abortable.hpp"
#include "core/loopback/loopback.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace parvel {

class WaitingSlot {
public:
    // The limits every wait started through this slot serves with; tests shorten them.
    explicit WaitingSlot(loopback::Limits limits = {}) : limits_(limits) {}

    const loopback::Limits& limits() const { return limits_; }

    // Puts `mine` into the slot and aborts the wait it replaces, in one hold of the lock, so two
    // waits started together leave exactly one handle.
    void park(async::AbortHandle mine);
    // Empties the slot only while it still holds `mine`: a newer wait's handle stays.
    void clear_if_own(const async::AbortHandle& mine);
    // Takes the handle out and aborts its wait; nothing happens when the slot is empty.
    void cancel();
    bool empty();

private:
    loopback::Limits limits_;
    std::mutex mutex_;
    std::optional<async::AbortHandle> handle_;
};

// Serves `listener` as the pending wait until the browser comes back to `expected_path` with the
// token. The query of that return, or: the listener's failure (code "error"), "cancelled" when a
// newer wait or cancel_wait aborted it, or code "error" with the runtime's text when the serving
// task failed. The listener is closed when this returns.
async::Task<CmdResult<loopback::QueryMap>> wait_loopback(WaitingSlot& slot, loopback::Loopback listener,
                                                         std::string expected_path, loopback::PageFn page);

// The failure of a cancelled wait.
CmdError cancelled_error();

}  // namespace parvel
