#include "tests/support/served_loopback.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <map>
#include <stdexcept>
#include <thread>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvel::test {

namespace asio = boost::asio;

struct ServedLoopback::Runner {
    asio::io_context io;
    asio::cancellation_signal signal;
    std::promise<ServeEnd> end;
    std::thread thread;
};

ServedLoopback::ServedLoopback(std::string expected_path, loopback::PageFn page, loopback::Limits limits)
    : runner_(std::make_unique<Runner>()) {
    auto bound = loopback::Loopback::bind(runner_->io.get_executor());
    if (!bound) throw std::runtime_error("bind: " + bound.error().to_string());
    port_ = bound->port();
    token_ = bound->token();
    end_ = runner_->end.get_future().share();
    asio::co_spawn(runner_->io, loopback::serve(std::move(*bound), std::move(expected_path), page, limits),
                   asio::bind_cancellation_slot(runner_->signal.slot(),
                                                [r = runner_.get()](std::exception_ptr e, loopback::ServeResult res) {
                                                    ServeEnd end;
                                                    if (!e) {
                                                        end.result = std::move(res);
                                                    } else {
                                                        try {
                                                            std::rethrow_exception(e);
                                                        } catch (const boost::system::system_error& x) {
                                                            end.aborted = x.code() == asio::error::operation_aborted;
                                                            end.failure = x.what();
                                                        } catch (const std::exception& x) {
                                                            end.failure = x.what();
                                                        }
                                                    }
                                                    r->end.set_value(std::move(end));
                                                }));
    runner_->thread = std::thread([r = runner_.get()] { r->io.run(); });
}

ServedLoopback::~ServedLoopback() {
    if (!ended()) abort();
    runner_->thread.join();
}

void ServedLoopback::abort() {
    asio::post(runner_->io, [r = runner_.get()] { r->signal.emit(asio::cancellation_type::terminal); });
}

std::optional<ServeEnd> ServedLoopback::wait_end(std::chrono::milliseconds limit) {
    if (end_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return end_.get();
}

bool ServedLoopback::ended() const { return end_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

loopback::ResultPage echo_page(const loopback::QueryMap& query) {
    const std::map<std::string, std::string> sorted(query.begin(), query.end());
    std::string listed;
    for (const auto& [k, v] : sorted) listed += k + "=" + v + ";";
    return {"돌아왔어요 <" + std::to_string(query.size()) + ">", listed, true};
}

}  // namespace parvel::test
