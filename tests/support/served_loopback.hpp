#pragma once
// Runs one real listener on its own I/O thread for a test, with a way to abort it as the
// application's task runtime would (terminal cancellation) and to wait for its end.
#include "core/loopback/loopback.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace parvel::test {

struct ServeEnd {
    bool aborted = false;  // ended by the abort (operation_aborted), not by a result
    std::string failure;   // any other exception that escaped serve()
    std::optional<loopback::ServeResult> result;
};

class ServedLoopback {
public:
    ServedLoopback(std::string expected_path, loopback::PageFn page, loopback::Limits limits = {});
    ~ServedLoopback();

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }

    void abort();
    // The end of serve(), or nothing when it has not ended within `limit`.
    std::optional<ServeEnd> wait_end(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool ended() const;

private:
    struct Runner;
    std::unique_ptr<Runner> runner_;
    std::uint16_t port_ = 0;
    std::string token_;
    std::shared_future<ServeEnd> end_;
};

// A page that says which query came back, so tests can see `page` got the whole map.
loopback::ResultPage echo_page(const loopback::QueryMap& query);

}  // namespace parvel::test
