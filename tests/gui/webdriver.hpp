#pragma once
// A small WebDriver client: starts WebKitWebDriver and one session that runs the real program.
#include "tests/gui/process.hpp"

#include <boost/json/value.hpp>

#include <memory>
#include <string>

namespace parvel::test {

class WebDriver {
public:
    WebDriver(const std::string& program, const std::map<std::string, std::optional<std::string>>& env,
              const std::string& dir);
    ~WebDriver();

    // The "value" member of the answer; WebDriver errors come back as {"error", "message"}.
    boost::json::value get(const std::string& path);
    boost::json::value post(const std::string& path, const boost::json::value& body);
    boost::json::value del(const std::string& path);

    // Runs `body` as an async script: it ends by calling done(result).
    boost::json::value run(const std::string& body);
    // Runs a synchronous script (its return value).
    boost::json::value eval(const std::string& body);

    bool has_session() const { return !session_.empty(); }
    void forget_session() { session_.clear(); }

private:
    boost::json::value request(const std::string& method, const std::string& path, const std::string& body);

    std::unique_ptr<Process> driver_;
    unsigned short port_ = 0;
    std::string session_;
};

}  // namespace parvel::test
