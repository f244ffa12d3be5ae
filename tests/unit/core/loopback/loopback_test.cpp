// The real listener on 127.0.0.1, driven with raw bytes: hostile returns must be answered and
// survived, a correct return must end the wait, and every end must close the port.
#include "core/loopback/loopback.hpp"
#include "core/loopback/result_page.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/support/served_loopback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

namespace parvel::test {
namespace {

using namespace std::chrono_literals;
using loopback::QueryMap;

// Short limits so the slow cases stay quick; the defaults are checked separately.
loopback::Limits short_limits() { return {.overall = 60s, .read = 300ms, .read_bytes = 16384}; }

// Replaces every "{tok}" with the token and every "{TOK}" with its upper-case form; each find
// restarts at the beginning, so all occurrences are replaced. The cast to unsigned char keeps
// `toupper` defined for bytes above 127.
std::string fill(std::string text, const std::string& token) {
    std::string upper = token;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{tok}", token}, {"{TOK}", upper}}) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    return text;
}

// The exact header block every 404 must carry; its body is empty, so the length is fixed at 0.
const std::string kHeaders404 =
    "Content-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\nConnection: close";

// The same headers as a 404 but with the real body length, used for the 200 and 400 pages.
std::string headers_for(std::size_t length) {
    return "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close";
}

// The correct return every hostile case is followed by; it must still end the wait.
void expect_correct_return_succeeds(ServedLoopback& lb) {
    // A request to /done with the right token plus one extra parameter; the reply must be 200 and
    // the wait must end with exactly these two query entries.
    const RawReply reply = exchange(lb.port(), {fill("GET /done?an={tok}&k=key-1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", lb.token())});
    EXPECT_EQ(reply.status, 200) << reply.raw;
    // Three layers are checked in order: the wait ended within 5 s, it ended with a result rather
    // than a failure text, and that result is a success rather than an error.
    const auto end = lb.wait_end(5s);
    ASSERT_TRUE(end.has_value()) << "the wait did not end";
    ASSERT_TRUE(end->result.has_value()) << end->failure;
    ASSERT_TRUE(end->result->has_value());
    EXPECT_EQ(**end->result, (QueryMap{{"an", lb.token()}, {"k", "key-1"}}));
}

// One case of a bad return: the bytes to send, the status its own reply must carry, and whether
// the sending side is shut afterwards.
struct Hostile {
    const char* name;
    std::vector<std::string> pieces;  // "{tok}" / "{TOK}" stand for the token in lower / upper case
    int status;                       // the hostile request's own answer; 0: none can be read
    bool half_close = false;          // shut our sending side after the pieces
};

// Broadly, a request that never reaches the exact path "/done" gets 404, while one on that path
// without exactly the right "an" token gets 400. A repeated "an" counts its last value, so
// right-then-wrong is refused here and wrong-then-right matches below.
const Hostile kHostile[] = {
    {"wrong_path", {"GET /other?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"trailing_slash", {"GET /done/?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"upper_case_path", {"GET /DONE?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"percent_encoded_path", {"GET /%64one?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"root", {"GET /?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"absolute_form_target", {"GET http://127.0.0.1/done?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"no_query", {"GET /done HTTP/1.1\r\n\r\n"}, 400},
    {"query_without_an", {"GET /done?k=key HTTP/1.1\r\n\r\n"}, 400},
    {"empty_an", {"GET /done?an=&k=key HTTP/1.1\r\n\r\n"}, 400},
    {"an_without_equals", {"GET /done?an HTTP/1.1\r\n\r\n"}, 400},
    {"upper_case_token", {"GET /done?an={TOK} HTTP/1.1\r\n\r\n"}, 400},
    {"token_with_suffix", {"GET /done?an={tok}0 HTTP/1.1\r\n\r\n"}, 400},
    {"token_with_space", {"GET /done?an=+{tok} HTTP/1.1\r\n\r\n"}, 400},
    {"right_token_then_wrong", {"GET /done?an={tok}&an=0 HTTP/1.1\r\n\r\n"}, 400},
    {"an_in_other_case", {"GET /done?AN={tok} HTTP/1.1\r\n\r\n"}, 400},
    {"invalid_utf8_in_path", {"GET /done\xFF?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    {"invalid_utf8_in_token", {"GET /done?an={tok}\xFF HTTP/1.1\r\n\r\n"}, 400},
    {"invalid_utf8_everywhere", {"\xFF\xFE\xC0\xAF \xED\xA0\x80 \xF4\x90\r\n\r\n"}, 404},
    {"binary_junk", {std::string("\0\x01\x02\x03\r\n\r\n", 8)}, 404},
    {"request_line_only_word", {"GET\r\n\r\n"}, 404},
    {"second_word_on_next_line", {"GET\r\n/done?an={tok} HTTP/1.1\r\n\r\n"}, 404},
    // The token lies past the byte limit, so it is never read.
    {"over_16_kib", {"GET /done?pad=" + std::string(20000, 'a') + "&an={tok} HTTP/1.1\r\n\r\n"}, 400},
    {"huge_header_after_wrong_token", {"GET /done?an=x HTTP/1.1\r\nX: " + std::string(40000, 'b') + "\r\n\r\n"}, 400},
    // Split over packets: the pieces are put together before the path is judged (400, not 404).
    {"wrong_token_split", {"GET /do", "ne?an=wr", "ong HTTP/1.1\r\n", "Host: x\r\n", "\r\n"}, 400},
    // Headers that never end: answered once the read limit has passed.
    {"headers_never_end", {"GET /done?an=nope HTTP/1.1\r\nHost: x\r\n"}, 400},
    {"silent_until_read_limit", {}, 404},
    {"half_closed_partial", {"GET /done?an=x"}, 400, true},
    {"half_closed_without_bytes", {}, 404, true},
    {"closed_without_bytes", {}, 0},
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileReturn : public ::testing::TestWithParam<Hostile> {};

// Pieces are sent 20 ms apart so they arrive as separate packets; after the checks the connection
// leaves scope and closes, and the listener must still be waiting and still accept the correct
// return.
TEST_P(HostileReturn, IsAnsweredAndTheWaitGoesOn) {
    const Hostile& c = GetParam();
    ServedLoopback lb("/done", echo_page, short_limits());
    {
        auto conn = RawConnection::open(lb.port());
        ASSERT_TRUE(conn.has_value());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(20ms);
            conn->send(fill(c.pieces[i], lb.token()));
        }
        // Shuts only our sending side, so the listener sees the end of the request while the reply
        // can still be read.
        if (c.half_close) conn->shutdown_send();
        // A status of 0 marks the case that closes without bytes, where no reply can be read.
        if (c.status != 0) {
            const RawReply reply = conn->read_reply();
            EXPECT_EQ(reply.status, c.status) << reply.raw.substr(0, 300);
            if (c.status == 404) {
                EXPECT_EQ(reply.headers, kHeaders404);
                EXPECT_EQ(reply.body, "");
            }
            if (c.status == 400) {
                // A 400 carries the fixed retry page, and its Content-Length must equal the body
                // that arrived.
                EXPECT_EQ(reply.headers, headers_for(reply.body.size()));
                EXPECT_EQ(reply.body,
                          loopback::result_page_html({"다른 시도의 결과예요", "앱에서 다시 시작해 주세요.", false}));
            }
        }
    }
    // Checked after the connection has been closed, so neither the request nor the close may end
    // the wait.
    EXPECT_FALSE(lb.ended()) << "a hostile request ended the wait";
    expect_correct_return_succeeds(lb);
}

// Each instance is named after its case, so a failure shows which hostile input caused it.
INSTANTIATE_TEST_SUITE_P(Listener, HostileReturn, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// One case of a return that must end the wait: its pieces and the decoded query the wait must
// yield.
struct Matching {
    const char* name;
    std::vector<std::string> pieces;
    QueryMap query;  // "{tok}" in a value stands for the token
};

// Tabs, runs of spaces, ideographic spaces and bare line feeds are all accepted as separators. In
// decoded_query, "+" becomes a space, "%41" becomes "A", the invalid escape "%zz" is kept as
// written, a key with no "=" gets an empty value, and percent-encoded UTF-8 bytes become text.
const Matching kMatching[] = {
    {"get_with_key", {"GET /done?an={tok}&k=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, {{"an", "{tok}"}, {"k", "abc"}}},
    {"post", {"POST /done?an={tok} HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, {{"an", "{tok}"}}},
    {"http_1_0", {"GET /done?an={tok} HTTP/1.0\r\n\r\n"}, {{"an", "{tok}"}}},
    {"tabs", {"GET\t/done?an={tok}\tHTTP/1.1\r\n\r\n"}, {{"an", "{tok}"}}},
    {"many_spaces", {"GET    /done?an={tok}     HTTP/1.1\r\n\r\n"}, {{"an", "{tok}"}}},
    {"ideographic_space", {"GET\xE3\x80\x80/done?an={tok}\xE3\x80\x80HTTP/1.1\r\n\r\n"}, {{"an", "{tok}"}}},
    {"bare_line_feeds", {"GET /done?an={tok} HTTP/1.1\nHost: x\n\n"}, {{"an", "{tok}"}}},
    {"wrong_token_then_right", {"GET /done?an=0&an={tok} HTTP/1.1\r\n\r\n"}, {{"an", "{tok}"}}},
    {"decoded_query",
     {"GET /done?an={tok}&k=a+b%41&flag&e=%zz&denied=%EC%B9%98 HTTP/1.1\r\n\r\n"},
     {{"an", "{tok}"}, {"k", "a bA"}, {"flag", ""}, {"e", "%zz"}, {"denied", "치"}}},
    // Split over several packets: put together before it is judged.
    {"split_packets", {"GE", "T /done?an=", "{tok}", "&k=v HTTP/1.1\r\n", "Host: x\r\n", "\r", "\n"}, {{"an", "{tok}"}, {"k", "v"}}},
    // Only a request line that never ends: judged once the read limit has passed.
    {"request_line_never_ends", {"GET /done?an={tok}"}, {{"an", "{tok}"}}},
};

void PrintTo(const Matching& c, std::ostream* os) { *os << c.name; }

class MatchingReturn : public ::testing::TestWithParam<Matching> {};

// The reply page must be built by `echo_page` from the decoded query, and the wait must end with
// that same query map.
TEST_P(MatchingReturn, EndsTheWaitWithItsQueryAndThePage) {
    const Matching& c = GetParam();
    ServedLoopback lb("/done", echo_page, short_limits());
    std::vector<std::string> pieces;
    for (const auto& p : c.pieces) pieces.push_back(fill(p, lb.token()));
    // The 20 ms gap between pieces makes the split cases reach the listener as separate packets.
    const RawReply reply = exchange(lb.port(), pieces, 20ms);
    QueryMap expected;
    // Expected values are filled after the listener exists, since the token is only known then.
    for (const auto& [k, v] : c.query) expected.emplace(k, fill(v, lb.token()));

    EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    EXPECT_EQ(reply.body, loopback::result_page_html(echo_page(expected)));
    EXPECT_EQ(reply.headers, headers_for(reply.body.size()));
    const auto end = lb.wait_end(5s);
    ASSERT_TRUE(end && end->result) << "the wait did not end with a result";
    ASSERT_TRUE(end->result->has_value());
    EXPECT_EQ(**end->result, expected);
}

INSTANTIATE_TEST_SUITE_P(Listener, MatchingReturn, ::testing::ValuesIn(kMatching),
                         [](const auto& info) { return std::string(info.param.name); });

// Port checks poll for up to 100 ms: the system needs a moment, the user never waits longer.
bool refused_within_100ms(std::uint16_t port) {
    const auto until = std::chrono::steady_clock::now() + 100ms;
    // The do-while checks at least once, even if the deadline has already passed.
    do {
        if (connection_refused(port)) return true;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Two listeners running at once must differ in both port and token, and each token is 32
// characters long.
TEST(Listener, ListensOnLoopbackOnlyWithAFreshPortAndToken) {
    ServedLoopback a("/done", echo_page, short_limits());
    ServedLoopback b("/done", echo_page, short_limits());
    EXPECT_NE(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_NE(a.token(), b.token());
    EXPECT_EQ(a.token().size(), 32u);
}

TEST(Listener, ThousandJunkRequestsInARowThenTheRightOne) {
    ServedLoopback lb("/done", echo_page, short_limits());
    int answered = 0;
    // Cycles through three junk kinds: i % 3 == 0 sends the right path with a wrong token (400), 1
    // sends bytes that are not HTTP (404), and 2 sends a wrong path (404); for example i = 4 gives
    // 4 % 3 = 1 and expects 404.
    for (int i = 0; i < 1000; ++i) {
        const std::string junk = i % 3 == 0   ? "GET /done?an=" + std::to_string(i) + " HTTP/1.1\r\n\r\n"
                                 : i % 3 == 1 ? "\x16\x03\x01 junk " + std::to_string(i) + "\r\n\r\n"
                                              : "GET /x" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
        const RawReply r = exchange(lb.port(), {junk});
        // The comparison adds 1 only when the reply has the status expected for its kind, so the
        // total reaches 1000 only if every request was answered correctly.
        answered += r.status == (i % 3 == 0 ? 400 : 404);
    }
    EXPECT_EQ(answered, 1000);
    expect_correct_return_succeeds(lb);
}

// Opens `n` connections that never send a byte.
std::vector<RawConnection> silent_connections(std::uint16_t port, int n) {
    std::vector<RawConnection> out;
    for (int i = 0; i < n; ++i) {
        auto c = RawConnection::open(port);
        // Stops at the first refused connection and returns those opened so far, so the test still
        // runs and reports how many got through.
        if (!c) {
            ADD_FAILURE() << "connection " << i << " refused";
            break;
        }
        out.push_back(std::move(*c));
    }
    return out;
}

TEST(Listener, ARightReturnGetsThroughWhileTwoHundredSilentConnectionsWait) {
    // Each silent connection may hold its slot for the whole read limit: far longer than this test.
    ServedLoopback lb("/done", echo_page, {.overall = 60s, .read = 30s, .read_bytes = 16384});
    // The correct return must succeed even with 200 connections sitting idle in the listener.
    std::vector<RawConnection> silent = silent_connections(lb.port(), 200);
    expect_correct_return_succeeds(lb);
    // The end of the wait closes every connection still in hand, without an answer.
    for (auto& c : silent) EXPECT_EQ(c.read_reply(2s).raw, "");
    // The next sign-in works as usual.
    ServedLoopback next("/done", echo_page, short_limits());
    expect_correct_return_succeeds(next);
}

TEST(Listener, SilentConnectionsBeyondTheCapDropTheOldestWhileTheOthersAreStillAnswered) {
    // With a cap of 3 connections and a 1 s read limit, a fourth arrival must push out the oldest
    // connection at once instead of waiting for its limit.
    ServedLoopback lb("/done", echo_page, {.overall = 60s, .read = 1s, .read_bytes = 16384, .connections = 3});
    std::vector<RawConnection> silent = silent_connections(lb.port(), 3);
    std::this_thread::sleep_for(100ms);  // all three in hand before the fourth arrives
    auto fourth = RawConnection::open(lb.port());
    ASSERT_TRUE(fourth);
    const auto start = std::chrono::steady_clock::now();
    // The oldest connection must be closed with no bytes, well before its 1 s read limit would
    // have passed.
    EXPECT_EQ(silent[0].read_reply(5s).raw, "") << "the oldest connection was not dropped";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << "dropped only at its read limit";
    // The remaining connections sent nothing, so each gets a 404 once its own read limit passes.
    EXPECT_EQ(silent[1].read_reply(5s).status, 404);
    EXPECT_EQ(silent[2].read_reply(5s).status, 404);
    EXPECT_EQ(fourth->read_reply(5s).status, 404);
    expect_correct_return_succeeds(lb);
}

TEST(Listener, TheOverallLimitHoldsWhateverTheConnectionsDo) {
    // The overall limit is 1 s while each connection could wait 30 s, so only the overall limit
    // can end this wait.
    ServedLoopback lb("/done", echo_page, {.overall = 1s, .read = 30s, .read_bytes = 16384});
    const auto start = std::chrono::steady_clock::now();
    std::vector<RawConnection> silent = silent_connections(lb.port(), 200);
    // One that trickles a byte at a time, never finishing its headers.
    auto trickle = RawConnection::open(lb.port());
    ASSERT_TRUE(trickle);
    std::optional<ServeEnd> end;
    // Sends one byte and waits up to 100 ms, at most 40 times; `end` is assigned in the condition,
    // so the loop stops as soon as the wait has ended.
    for (int i = 0; i < 40 && !(end = lb.wait_end(100ms)); ++i) trickle->send("G");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(end && end->result) << "the wait outlived its limit";
    ASSERT_TRUE(end->result->has_error());
    EXPECT_EQ(end->result->error(), loopback::LoopbackError::timeout());
    // The wait must end as a timeout well before the trickle's 4 s would run out, the port must
    // close, and the trickling connection gets no answer.
    EXPECT_LT(took, 2500ms);
    EXPECT_TRUE(refused_within_100ms(lb.port()));
    EXPECT_EQ(trickle->read_reply(2s).raw, "");
    ServedLoopback next("/done", echo_page, short_limits());
    expect_correct_return_succeeds(next);
}

// After a match the port must stop accepting connections within 100 ms.
TEST(Listener, PortRefusesConnectionsRightAfterAMatch) {
    ServedLoopback lb("/done", echo_page, short_limits());
    expect_correct_return_succeeds(lb);
    EXPECT_TRUE(refused_within_100ms(lb.port()));
}

TEST(Listener, TimesOutAfterTheOverallLimitEvenWhileWrongReturnsArrive) {
    // Three wrong returns spaced 150 ms apart cover most of the 700 ms limit; the wait must still
    // time out on schedule rather than restart its clock.
    ServedLoopback lb("/done", echo_page, {.overall = 700ms, .read = 300ms, .read_bytes = 16384});
    // Wrong returns do not extend the limit, which is fixed once at the start.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exchange(lb.port(), {"GET /elsewhere HTTP/1.1\r\n\r\n"}).status, 404);
        std::this_thread::sleep_for(150ms);
    }
    const auto end = lb.wait_end(3s);
    ASSERT_TRUE(end && end->result);
    ASSERT_TRUE(end->result->has_error());
    EXPECT_EQ(end->result->error(), loopback::LoopbackError::timeout());
    EXPECT_TRUE(refused_within_100ms(lb.port()));
}

TEST(Listener, AbortClosesTheListenerAtOnce) {
    ServedLoopback lb("/done", echo_page, short_limits());
    // Confirms the port is open first, so the refusal after `abort` shows the abort closed it.
    EXPECT_FALSE(connection_refused(lb.port()));
    lb.abort();
    EXPECT_TRUE(refused_within_100ms(lb.port()));
    const auto end = lb.wait_end(1s);
    ASSERT_TRUE(end.has_value());
    // An aborted wait reports `aborted` and carries no result, neither success nor error.
    EXPECT_TRUE(end->aborted) << end->failure;
    EXPECT_FALSE(end->result.has_value());
}

TEST(Listener, AbortWithAConnectionInHandClosesItWithoutAnAnswer) {
    // The read limit is long: the abort must not wait for it.
    ServedLoopback lb("/done", echo_page, {.overall = 60s, .read = 30s, .read_bytes = 16384});
    auto conn = RawConnection::open(lb.port());
    ASSERT_TRUE(conn);
    conn->send("GET /done?an=");  // still arriving
    std::this_thread::sleep_for(100ms);
    lb.abort();
    const RawReply reply = conn->read_reply(2s);
    // The half-sent request gets no reply at all; the connection is just closed.
    EXPECT_EQ(reply.raw, "");
    EXPECT_TRUE(refused_within_100ms(lb.port()));
    const auto end = lb.wait_end(1s);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->aborted) << end->failure;
}

TEST(Listener, ServesAnotherPathWithItsOwnPage) {
    // The Discord consent reuses the listener with its own path and page.
    static constexpr auto page = [](const QueryMap& q) {
        return loopback::ResultPage{"디스코드", q.count("code") ? "code" : "none", false};
    };
    ServedLoopback lb("/discord", +page, short_limits());
    // Only the configured path is served, so /done now gets 404, and the wait goes on.
    EXPECT_EQ(exchange(lb.port(), {fill("GET /done?an={tok} HTTP/1.1\r\n\r\n", lb.token())}).status, 404);
    const RawReply r = exchange(lb.port(), {fill("GET /discord?an={tok}&code=c&state=s HTTP/1.1\r\n\r\n", lb.token())});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, loopback::result_page_html({"디스코드", "code", false}));
    const auto end = lb.wait_end(2s);
    ASSERT_TRUE(end && end->result && end->result->has_value());
    // The query holds three entries, "an", "code" and "state", including the token itself.
    EXPECT_EQ((*end->result)->size(), 3u);
}

}  // namespace
}  // namespace parvel::test
