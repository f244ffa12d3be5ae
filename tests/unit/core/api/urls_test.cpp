// Form encoding of query values, and the play and sign-in addresses built with it.
#include "core/api/urls.hpp"

#include <gtest/gtest.h>

namespace parvel::api {
namespace {

// form_urlencode leaves letters, digits and *-._ as they are, turns a space into '+', and writes
// every other byte as %XX in upper-case hex, '~' included; multi-byte characters are encoded byte
// by byte, so "한" becomes its three UTF-8 bytes, %ED%95%9C.
TEST(Urls, FormUrlencode) {
    // A std::string is used for the text, so the row with embedded NUL bytes keeps its length of
    // 3.
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b  c", "a+b++c"},
        {"~", "%7E"},
        {"&=+?#/%", "%26%3D%2B%3F%23%2F%25"},
        {"!'()", "%21%27%28%29"},
        {"한", "%ED%95%9C"},
        {"é😀", "%C3%A9%F0%9F%98%80"},
        {std::string("\0\x1f\x7f", 3), "%00%1F%7F"},
        {"\xff", "%FF"},  // not UTF-8: still encoded byte by byte
    };
    // On a mismatch, the input text is printed with the failure.
    for (const auto& [text, encoded] : cases) EXPECT_EQ(form_urlencode(text), encoded) << text;
}

// play_url adds k, ch and q in that order, each form-encoded, and adds &sound=1 only when sound is
// true; a key that contains "&ch=x" is encoded, so it cannot add a parameter of its own.
TEST(Urls, PlayUrl) {
    const struct {
        const char* key;
        const char* channel;
        const char* quality;
        bool sound;
        const char* url;
    } cases[] = {
        {"k1", "abc123", "1080", false, "https://s.example/play?k=k1&ch=abc123&q=1080"},
        {"k1", "abc123", "720", true, "https://s.example/play?k=k1&ch=abc123&q=720&sound=1"},
        {"a b/c*-._", "채널", "480", false, "https://s.example/play?k=a+b%2Fc*-._&ch=%EC%B1%84%EB%84%90&q=480"},
        {"k", "", "720", false, "https://s.example/play?k=k&ch=&q=720"},
        {"k&ch=x", "c", "1080", true, "https://s.example/play?k=k%26ch%3Dx&ch=c&q=1080&sound=1"},
    };
    // Every row uses the same base address, so only the query part differs between rows.
    for (const auto& c : cases) {
        EXPECT_EQ(play_url("https://s.example", c.key, c.channel, c.quality, c.sound), c.url);
    }
}

// login_url writes the port in decimal as app and the form-encoded token as an; ports 0 and 65535
// cover both ends of the uint16 range.
TEST(Urls, LoginUrl) {
    const struct {
        std::uint16_t port;
        const char* token;
        const char* url;
    } cases[] = {
        {5, "0123456789abcdef0123456789abcdef",
         "https://s.example/auth/login?app=5&an=0123456789abcdef0123456789abcdef"},
        {65535, "t", "https://s.example/auth/login?app=65535&an=t"},
        {0, "a b~", "https://s.example/auth/login?app=0&an=a+b%7E"},
    };
    // The token "a b~" shows the same encoding as in the query values: a space becomes '+' and '~'
    // becomes %7E.
    for (const auto& c : cases) EXPECT_EQ(login_url("https://s.example", c.port, c.token), c.url);
}

}  // namespace
}  // namespace parvel::api
