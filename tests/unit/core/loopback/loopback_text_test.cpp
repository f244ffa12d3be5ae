// The listener's text handling: request targets, form queries, pages, tokens, errors.
#include "core/loopback/loopback_error.hpp"
#include "core/loopback/query_map.hpp"
#include "core/loopback/request.hpp"
#include "core/loopback/result_page.hpp"
#include "core/loopback/token.hpp"
#include "core/support/utf8.hpp"

#include <gtest/gtest.h>

#include <set>

namespace parvel::loopback {
namespace {

// The replacement sequence utf8_lossy writes; each expected output counts how many of them an
// invalid input yields, so a change in how bytes are grouped shows up as a different count.
const std::string kFFFD = "\xEF\xBF\xBD";

// A sequence cut short gives one replacement for all its bytes, whether it ends the text or is
// followed by ASCII. An overlong form, a surrogate and a value above the Unicode range give one
// replacement per byte. Bytes that can never start a sequence, and lone continuation bytes, give
// one each. Valid multi-byte text and an embedded NUL pass through unchanged.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        // std::string fields, built with an explicit length in the NUL case, keep all three bytes
        // instead of stopping at the NUL.
        std::string in, out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"한글 ok", "한글 ok"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                       // 4-byte sequence kept
        {"a\xFF" "b", "a" + kFFFD + "b"},                                 // byte that never starts one
        {"\xE3\x80", kFFFD},                                             // truncated at the end
        {"\xE3\x80" "A", kFFFD + "A"},                                   // truncated before ASCII
        {"\xC0\xAF", kFFFD + kFFFD},                                     // overlong form
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},                         // surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},             // above U+10FFFF
        {"\x80\x80", kFFFD + kFFFD},                                     // lone continuations
        {std::string("a\0b", 3), std::string("a\0b", 3)},                // NUL is valid
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

// request_target reads only the first line and splits it on ASCII blanks, tab, VT, FF and the
// Unicode blanks shown. It takes the second word and splits that at the first "?". A missing
// second word gives the path "/". The path keeps its letter case and percent escapes, and invalid
// bytes are replaced as utf8_lossy does.
TEST(RequestTarget, TakesTheSecondWordOfTheFirstLine) {
    struct Case {
        std::string raw, path;
        // Optional, so that no "?" (nullopt) stays distinct from a "?" with nothing after it
        // (empty string).
        std::optional<std::string> query;
    } cases[] = {
        {"GET /done?an=1 HTTP/1.1\r\nHost: x\r\n\r\n", "/done", "an=1"},
        {"POST /done?an=1 HTTP/1.0\r\n\r\n", "/done", "an=1"},
        {"GET\t/done?a=b\tHTTP/1.1\r\n", "/done", "a=b"},
        {"GET    /done   HTTP/1.1\r\n", "/done", std::nullopt},
        {"GET\xE3\x80\x80/x\xE3\x80\x80HTTP/1.1", "/x", std::nullopt},        // U+3000 separates words
        {"GET\xC2\xA0/x?q HTTP/1.1", "/x", "q"},                               // U+00A0 separates words
        {"GET\x0B/x\x0C" "y", "/x", std::nullopt},                             // VT and FF too
        {"GET /a?b?c HTTP/1.1", "/a", "b?c"},                                  // split at the first "?"
        {"GET /done? HTTP/1.1", "/done", ""},
        {"GET /done", "/done", std::nullopt},                                  // no line feed at all
        {"GET /done\r\r\n", "/done", std::nullopt},
        {"GET\n/done HTTP/1.1", "/", std::nullopt},                            // second word on line two
        {"", "/", std::nullopt},
        {"GET", "/", std::nullopt},
        {"\r\n\r\n", "/", std::nullopt},
        {"GET /d\xFFne HTTP/1.1", "/d" + kFFFD + "ne", std::nullopt},
        {"GET /DONE HTTP/1.1", "/DONE", std::nullopt},
        {"GET /%64one HTTP/1.1", "/%64one", std::nullopt},                     // no percent-decoding
    };
    for (const auto& c : cases) {
        const RequestTarget t = request_target(c.raw);
        EXPECT_EQ(t.path, c.path) << c.raw;
        EXPECT_EQ(t.query, c.query) << c.raw;
    }
}

// Only an empty line ends the headers; "\r\n\r" still lacks its final line feed, while a bare
// "\n\n" counts.
TEST(RequestTarget, HeadersCompleteAtTheFirstEmptyLine) {
    EXPECT_TRUE(headers_complete("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_TRUE(headers_complete("GET / HTTP/1.1\n\n"));
    EXPECT_FALSE(headers_complete("GET / HTTP/1.1\r\nHost: a\r\n"));
    EXPECT_FALSE(headers_complete("GET / HTTP/1.1\r\n\r"));
}

// The query splits on "&" and then at the first "=", in keys and values alike. For example,
// "n=a+b" gives "a b" but "n=%2B" gives "+", so a plus turns into a space only when it is written
// literally. Broken escapes stay as typed. Decoded bytes are then read leniently, so "%FF" becomes
// one replacement character. A repeated key keeps its last value, even an empty one.
TEST(FormQuery, DecodesLikeABrowser) {
    struct Case {
        std::string query;
        QueryMap expected;
    } cases[] = {
        {"", {}},
        {"an=abc&k=key", {{"an", "abc"}, {"k", "key"}}},
        {"&&a=1&&", {{"a", "1"}}},                              // empty pieces skipped
        {"flag", {{"flag", ""}}},                                // no "=": empty value
        {"a=b=c", {{"a", "b=c"}}},                               // split at the first "="
        {"=v", {{"", "v"}}},
        {"n=a+b", {{"n", "a b"}}},
        {"n=%41%42", {{"n", "AB"}}},
        {"n=%zz%4", {{"n", "%zz%4"}}},                           // broken escapes stay
        {"n=%", {{"n", "%"}}},
        {"n=%2B", {{"n", "+"}}},                                 // an escaped plus is a plus
        {"%EC%B9%98=%ED%95%9C", {{"치", "한"}}},
        {"n=%FF", {{"n", kFFFD}}},                               // decoded bytes read leniently
        {"an=wrong&an=right", {{"an", "right"}}},                // the last one wins
        {"an=right&an=", {{"an", ""}}},
        {"a%3Db=c", {{"a=b", "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_form_query(c.query), c.expected) << c.query;
}

// The first text fills the heading and the second the paragraph, each HTML-escaped exactly once.
// So "&amp;" in the input becomes "&amp;amp;", "<", ">" and the double quote are escaped, and the
// apostrophe is left as it is. The page is compared byte for byte, so any change to styles or
// wording must be copied here.
TEST(ResultPageHtml, IsTheFixedDocumentWithTheTextsEscapedOnce) {
    const std::string html = result_page_html({"<b>&amp;</b> it's \"x\"", "한국어 & 'q'", true});
    EXPECT_EQ(html,
              "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Parvel</title><style>"
              "body{margin:0;background:#17181c;color:#e8e9ed;font:16px/1.6 system-ui,'Malgun Gothic',sans-serif}"
              "main{max-width:520px;margin:80px auto;padding:0 20px}h1{color:#7ee2a8;font-size:1.4rem}</style>"
              "</head><body><main><h1>&lt;b&gt;&amp;amp;&lt;/b&gt; it's &quot;x&quot;</h1><p>한국어 &amp; 'q'</p>"
              "<p style=\"color:#9a9eab\">이 창은 닫아도 돼요.</p></main></body></html>");
    // With the flag false only the heading colour changes: the failure colour appears, the success
    // colour is absent, and the page still has no line feed.
    const std::string failed = result_page_html({"t", "m", false});
    EXPECT_NE(failed.find("h1{color:#ff8a8e;"), std::string::npos);
    EXPECT_EQ(failed.find("#7ee2a8"), std::string::npos);
    EXPECT_EQ(failed.find('\n'), std::string::npos);
}

// hex_encode writes two lowercase digits per byte, keeping leading zeros, and an empty string for
// no bytes.
TEST(Token, IsSixteenRandomBytesInLowercaseHex) {
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
    EXPECT_EQ(hex_encode(bytes), "000fa0ff5c");
    EXPECT_EQ(hex_encode({}), "");

    // Fifty fresh tokens must each be 32 lowercase hex digits, 16 bytes encoded, and all must
    // differ. A repeat among 50 draws of 128 bits would point at the random source rather than
    // chance.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto token = make_token();
        ASSERT_TRUE(token.has_value());
        ASSERT_EQ(token->size(), 32u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

// bind appends the system detail after a colon and a space at the end of its fixed text; timeout
// carries no detail.
TEST(LoopbackErrorText, IsTheKoreanTextWithTheSystemDetail) {
    EXPECT_EQ(LoopbackError::bind("Address already in use").to_string(),
              "이 PC 안의 수신 주소를 열지 못했어요: Address already in use");
    EXPECT_EQ(LoopbackError::timeout().to_string(), "시간 안에 끝나지 않았어요. 다시 해 주세요.");
}

// The headers appear in exactly this order, each ending in CRLF, then one blank line. An empty
// body gives Content-Length 0 and nothing after that blank line.
TEST(HttpResponse, HasTheFixedHeadersInOrderAndCountsBytes) {
    EXPECT_EQ(http_response("404 Not Found", ""),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n");
    // Content-Length counts UTF-8 bytes, not characters, and the body forms the last bytes of the
    // response.
    const std::string r = http_response("200 OK", "한글");  // 2 characters, 6 bytes
    EXPECT_NE(r.find("\r\nContent-Length: 6\r\n"), std::string::npos);
    EXPECT_EQ(r.substr(r.size() - 6), "한글");
}

}  // namespace
}  // namespace parvel::loopback
