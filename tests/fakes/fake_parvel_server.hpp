#pragma once
// A real HTTPS server on 127.0.0.1 standing in for the Parvel server in tests. Replies are
// scripted per method and path; every request is recorded as it arrived.
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvel::test {

struct FakeReply {
    enum class Cut {
        None,
        BeforeReply,  // close the connection instead of answering
        InBody,       // send the head and half the body, then close
        StallInBody,  // send the head and half the body, then nothing more until the client leaves
    };

    std::uint16_t status = 200;
    std::string body;                       // sent as it is, with Content-Type application/json
    std::chrono::milliseconds delay{0};     // wait this long before answering
    std::vector<std::pair<std::string, std::string>> headers;  // sent besides Content-Type/-Length
    Cut cut = Cut::None;
    // Sent instead of a head built from the fields above (status line and headers, up to and with
    // the blank line), then `body`, then the connection closes; with `endless` the body is sent
    // again and again until the client leaves.
    std::optional<std::string> raw_head;
    bool endless = false;
    // When set, the body goes out in pieces of 64 KiB with this pause before each (a slow line).
    std::chrono::milliseconds trickle{0};
};

// {"ok":true,"<data_key>":payload}
FakeReply ok_reply(std::string_view data_key, const boost::json::value& payload);
// {"ok":false,"error":message} with the given status
FakeReply error_reply(std::string_view message, std::uint16_t status = 200);

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The value of a header (name compared without case), if sent once or more (first value).
    std::optional<std::string> header(std::string_view name) const;
    // The target without its query.
    std::string path() const;
};

enum class ServerCertificate {
    Trusted,    // signed by the test CA for 127.0.0.1 and localhost
    WrongHost,  // signed by the test CA for another host name
    Untrusted,  // self-signed
};

class FakeParvelServer {
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    explicit FakeParvelServer(ServerCertificate certificate = ServerCertificate::Trusted);
    ~FakeParvelServer();
    FakeParvelServer(const FakeParvelServer&) = delete;
    FakeParvelServer& operator=(const FakeParvelServer&) = delete;

    // The test CA file a client must be told to trust.
    static std::filesystem::path ca_file();

    std::uint16_t port() const;
    std::string base_url() const;  // "https://127.0.0.1:<port>"

    // Scripts the reply to a method and path (query ignored). A path never scripted answers 404
    // with a failure envelope. Scripting a path again replaces its reply.
    void on(std::string method, std::string path, FakeReply reply);
    void on(std::string method, std::string path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parvel::test
