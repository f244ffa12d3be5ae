#pragma once
// A one-shot HTTP responder on 127.0.0.1 that waits for the system browser to come back.
//
// Loopback::bind opens the listener (system-chosen port) and draws a fresh token; serve() then
// answers connections side by side, each within its own limits, until a request for
// `expected_path` carries the token in "an". Wrong paths get 404, a wrong or missing token gets a
// fixed 400 page, and the wait goes on. Connections that send nothing cannot hold up the right
// return, nor stretch the wait's own limit. The listener and every connection in hand are closed at
// every end of serve(), so the port refuses connections afterwards.
#include "core/loopback/loopback_error.hpp"
#include "core/loopback/query_map.hpp"
#include "core/loopback/result_page.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace parvel::loopback {

// Builds the page the browser sees from the matching request's query ("an" included). A plain
// function: it runs on the serving task and must be quick and without effects.
using PageFn = ResultPage (*)(const QueryMap&);

struct Limits {
    std::chrono::milliseconds overall = std::chrono::seconds(600);  // the whole wait, fixed at its start
    std::chrono::milliseconds read = std::chrono::seconds(5);       // reading one request (and answering it)
    std::size_t read_bytes = 16384;                                  // the most read of one request
    // The most connections in hand at once; one more drops the one held longest.
    std::size_t connections = 64;
};

using ServeResult = LoopbackResult<QueryMap>;

class Loopback {
public:
    // Opens the listener on 127.0.0.1 with a port the system picks; its I/O runs on `ex`.
    static LoopbackResult<Loopback> bind(const boost::asio::any_io_executor& ex);

    Loopback(Loopback&&) noexcept;
    Loopback& operator=(Loopback&&) noexcept;
    ~Loopback();  // closes the listener if it was never served

    std::uint16_t port() const noexcept;
    const std::string& token() const noexcept;  // 32 lowercase hex digits

    struct Impl;

private:
    explicit Loopback(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;

    friend boost::asio::awaitable<ServeResult> serve(Loopback, std::string, PageFn, Limits);
};

// Serves the listener until the first matching return (its query), the overall limit
// (LoopbackError::Timeout) or a failed accept (LoopbackError::Bind). Honours terminal cancellation
// of the awaiting coroutine: it then closes the listener and any connection in hand at once and
// ends with boost::asio::error::operation_aborted thrown, like any cancelled Asio operation.
boost::asio::awaitable<ServeResult> serve(Loopback loopback, std::string expected_path, PageFn page,
                                          Limits limits = {});

}  // namespace parvel::loopback
