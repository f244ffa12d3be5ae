/*
 * Drives a WebKitWebDriver process over HTTP so a test can run the program under test as the
 * browser of one WebDriver session. The constructor picks a free local port, starts the driver
 * there, waits through eventually for /status to answer, then opens a session whose capabilities
 * name the program as the browser binary, and sets a script timeout. Every call goes through
 * request, which opens a new TCP connection, sends a JSON body and unwraps the "value" member of
 * the JSON answer. The destructor deletes the session unless forget_session cleared it, then
 * terminates the driver.
 */
#include "tests/gui/webdriver.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <stdexcept>

namespace parvel::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Binding to port 0 lets the OS choose an unused port; the acceptor is closed on return, so the
// port is only read here and handed to the driver's --port.
unsigned short free_port() {
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

}  // namespace

WebDriver::WebDriver(const std::string& program, const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& dir) {
    port_ = free_port();
    driver_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port_)},
        env, dir);
    // Any exception from request counts as not up yet: a refused connection while the driver
    // starts, or an answer that is not JSON.
    const bool up = eventually([&] {
        try {
            request("GET", "/status", "");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    if (!up) throw std::runtime_error("WebKitWebDriver did not start");
    // The program under test is given as the browser binary, with an empty argument list, under
    // the webkitgtk:browserOptions capability.
    boost::json::value caps = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", boost::json::array{}}}}}}}}};
    const auto answer = post("/session", caps);
    // request has already unwrapped "value", so on failure an error object's "error" and "message"
    // land in the exception text.
    if (!answer.is_object() || !answer.as_object().contains("sessionId"))
        throw std::runtime_error("no WebDriver session: " + boost::json::serialize(answer));
    session_ = answer.at("sessionId").as_string().c_str();
    // WebDriver timeouts are in milliseconds, so async scripts from run() may take up to 20 s
    // before the driver answers with a timeout error.
    post("/session/" + session_ + "/timeouts", {{"script", 20000}});
}

WebDriver::~WebDriver() {
    try {
        // A failed DELETE is swallowed so the destructor never throws, and the driver is
        // terminated either way.
        if (!session_.empty()) request("DELETE", "/session/" + session_, "");
    } catch (const std::exception&) {
    }
    driver_->terminate();
}

boost::json::value WebDriver::request(const std::string& method, const std::string& path, const std::string& body) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    // The 11 selects HTTP/1.1.
    http::request<http::string_body> req(http::string_to_verb(method), path, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    // Sets Content-Length from the body, including for the empty bodies of GET and DELETE.
    req.prepare_payload();
    http::write(socket, req);
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(socket, buf, res);
    boost::system::error_code ec;
    auto v = boost::json::parse(res.body(), ec);
    if (ec) throw std::runtime_error("WebDriver answered no JSON: " + res.body());
    // Example: {"value":{"sessionId":"x"}} yields {"sessionId":"x"}, while an answer with no
    // "value" member comes back whole.
    return v.is_object() && v.as_object().contains("value") ? v.at("value") : v;
}

boost::json::value WebDriver::get(const std::string& path) { return request("GET", "/session/" + session_ + path, ""); }
boost::json::value WebDriver::post(const std::string& path, const boost::json::value& body) {
    // Paths starting with /session are sent as given; the constructor relies on this for /session
    // and /session/<id>/timeouts.
    return request("POST", path.starts_with("/session") ? path : "/session/" + session_ + path,
                   boost::json::serialize(body));
}
boost::json::value WebDriver::del(const std::string& path) {
    return request("DELETE", "/session/" + session_ + path, "");
}

boost::json::value WebDriver::run(const std::string& body) {
    // WebDriver passes the completion callback as the last argument of an async script; with no
    // other args it is arguments[0], so the script can end with done(result).
    return post("/execute/async", {{"script", "const done = arguments[0];\n" + body}, {"args", boost::json::array{}}});
}

boost::json::value WebDriver::eval(const std::string& body) {
    return post("/execute/sync", {{"script", body}, {"args", boost::json::array{}}});
}

}  // namespace parvel::test
