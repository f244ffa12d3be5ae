#pragma once
// Internal to core/async: the completion handler of every task the runtime starts. It is called
// exactly once: with what the task gave, or, when the task's frames are destroyed without an end
// (a handler under it threw and the worker dropped it), with kLostTask, so no task dies unnoticed.
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace parvel::async::detail {

inline constexpr const char* kLostTask = "a step of the task failed inside an I/O handler";

// True once the runtime is being stopped: pending tasks are then dropped without a report.
bool runtime_stopping();

class Completion {
public:
    explicit Completion(std::function<void(std::exception_ptr)> fn) : state_(std::make_shared<State>(std::move(fn))) {}

    void operator()(std::exception_ptr e) const { state_->finish(e); }

private:
    struct State {
        explicit State(std::function<void(std::exception_ptr)> f) : fn(std::move(f)) {}
        ~State() {
            if (called || runtime_stopping()) return;
            try {
                finish(std::make_exception_ptr(std::runtime_error(kLostTask)));
            } catch (...) {
                // A report that itself fails has nowhere left to go.
            }
        }
        void finish(std::exception_ptr e) {
            if (called) return;
            called = true;
            fn(e);
        }
        std::function<void(std::exception_ptr)> fn;
        bool called = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace parvel::async::detail
