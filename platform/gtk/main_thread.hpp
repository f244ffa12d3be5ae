#pragma once
// Running work on the GTK main thread from any thread.
#include <functional>

namespace parvel::host {

// Runs `fn` now when called on the main thread, else queues it for the main loop (in order).
void run_on_main(std::function<void()> fn);

// Always queues `fn` for the main loop, even from the main thread.
void post_to_main(std::function<void()> fn);

bool on_main_thread();

}  // namespace parvel::host
