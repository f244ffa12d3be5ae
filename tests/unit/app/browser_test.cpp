#include "app/browser.hpp"
#include "app/commands/open_link.hpp"
#include "core/build_settings.hpp"
#include "core/support/web_url.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace parvel {
namespace {

constexpr std::array<std::string_view, 2> kHosts{"discord.com", "chzzk.naver.com"};

TEST(AllowedHttpsUrl, HostMustBeExactlyOnTheListAndSchemeHttps) {
    const struct {
        const char* url;
        const char* opened;  // null: refused
    } cases[] = {
        {"https://discord.com/invite/abc", "https://discord.com/invite/abc"},
        {"https://chzzk.naver.com/live/123", "https://chzzk.naver.com/live/123"},
        {"https://discord.com", "https://discord.com/"},
        // Capitals: the scheme and host are read case-blind; the path keeps its case.
        {"HTTPS://DISCORD.COM/Invite/ABC", "https://discord.com/Invite/ABC"},
        {"https://Chzzk.Naver.Com/x", "https://chzzk.naver.com/x"},
        // Ports, user information, query and fragment play no part.
        {"https://discord.com:8443/a", "https://discord.com:8443/a"},
        {"https://discord.com:443/a", "https://discord.com/a"},
        {"https://user:pw@discord.com/a", "https://user:pw@discord.com/a"},
        {"https://discord.com/a?b=c d#frag ment", "https://discord.com/a?b=c%20d#frag%20ment"},
        // Forms a browser reads as the same host.
        {"https:discord.com/a", "https://discord.com/a"},
        {"https:/discord.com/a", "https://discord.com/a"},
        {"https:\\\\discord.com\\a\\b", "https://discord.com/a/b"},
        {"https:///discord.com/a", "https://discord.com/a"},
        {"  https://discord.com/a  ", "https://discord.com/a"},
        {"https://disc\tord.co\nm/a", "https://discord.com/a"},
        {"https://%64iscord.com/", "https://discord.com/"},
        {"https://discord.com/a/../b/./c", "https://discord.com/b/c"},
        // Refused: other schemes, hosts, look-alikes.
        {"http://discord.com/", nullptr},
        {"wss://discord.com/", nullptr},
        {"javascript:alert(1)", nullptr},
        {"discord.com", nullptr},
        {"discord.com/invite", nullptr},
        {"//discord.com/a", nullptr},
        {"https://sub.discord.com/", nullptr},
        {"https://discord.com./", nullptr},
        {"https://discord.com.evil.test/", nullptr},
        {"https://evil.test/discord.com", nullptr},
        {"https://discord.com@evil.test/", nullptr},
        {"https://discord.com:x@evil.test/", nullptr},
        {"https://evil.test\\@discord.com/", nullptr},
        {"https://evil.test%2f@discord.com/", "https://evil.test%2f@discord.com/"},  // userinfo, host is discord.com
        {"https://discord.com%2fevil.test/", nullptr},
        {"https://naver.com/", nullptr},
        {"https://dïscord.com/", nullptr},
        {"https://xn--dscord-vva.com/", nullptr},
        {"https://discord.com:99999/", nullptr},
        {"https://discord.com:44a/", nullptr},
        {"https://user@/", nullptr},
        {"https://", nullptr},
        {"https://[::1]/", nullptr},
        {"https://127.0.0.1/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = allowed_https_url(c.url, kHosts);
        if (c.opened)
            EXPECT_EQ(got, std::optional<std::string>(c.opened)) << c.url;
        else
            EXPECT_EQ(got, std::nullopt) << c.url;
    }
}

TEST(AllowedHttpsUrl, Ipv4HostsInEveryFormMatchTheirDottedForm) {
    constexpr std::array<std::string_view, 1> kLocal{"127.0.0.1"};
    const struct {
        const char* url;
        const char* opened;
    } cases[] = {
        {"https://127.0.0.1:8443/auth/login?app=1", "https://127.0.0.1:8443/auth/login?app=1"},
        {"https://127.1/x", "https://127.0.0.1/x"},
        {"https://0x7f.0.0.1/x", "https://127.0.0.1/x"},
        {"https://0177.0.0.1/x", "https://127.0.0.1/x"},
        {"https://2130706433/x", "https://127.0.0.1/x"},
        {"https://127.0.0.1./x", "https://127.0.0.1/x"},
        {"https://127.0.0.2/x", nullptr},
        {"https://127.0.0.256/x", nullptr},
        {"https://1.2.3.4.5/x", nullptr},
        {"https://127.0.0.1.evil/x", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = allowed_https_url(c.url, kLocal);
        if (c.opened)
            EXPECT_EQ(got, std::optional<std::string>(c.opened)) << c.url;
        else
            EXPECT_EQ(got, std::nullopt) << c.url;
    }
}

TEST(WebUrl, SerialisationEncodesWhatABrowserEncodes) {
    const struct {
        const char* in;
        const char* href;
    } cases[] = {
        {"https://a.test/p q/\"<>`{}^?x y\"'<>#f `\"", "https://a.test/p%20q/%22%3C%3E%60%7B%7D%5E?x%20y%22%27%3C%3E#f%20%60%22"},
        {"https://a.test/%2e%2E/x/%2e/y/..", "https://a.test/x/"},
        {"https://a.test/x/../../y", "https://a.test/y"},
        {"https://a.test/한", "https://a.test/%ED%95%9C"},
        {"https://a.test?", "https://a.test/?"},
        {"https://a.test#", "https://a.test/#"},
        {"https://a.test/%41", "https://a.test/%41"},
        {"https://u s:p@ss@a.test/", "https://u%20s:p%40ss@a.test/"},
        {"https://:@a.test/", "https://a.test/"},
        {"HTTP://A.TEST:80/", "http://a.test/"},
    };
    for (const auto& c : cases) {
        const auto url = parse_web_url(c.in);
        ASSERT_TRUE(url) << c.in;
        EXPECT_EQ(url->href(), c.href) << c.in;
    }
}

struct RecordingOpener : UrlOpener {
    std::vector<std::string> opened;
    PlatformError failure;
    PlatformError open(const std::string& url) override {
        opened.push_back(url);
        return failure;
    }
};

TEST(OpenInBrowser, OpensTheCheckedSerialisationOrFailsWithTheTexts) {
    RecordingOpener opener;
    EXPECT_EQ(open_in_browser(opener, "HTTPS://Discord.com:443/a/./b", kHosts), std::nullopt);
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://discord.com/a/b"});

    const auto refused = open_in_browser(opener, "http://discord.com/", kHosts);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->to_json(), (boost::json::object{{"code", "error"}, {"message", "열 수 없는 주소예요."}}));
    EXPECT_EQ(opener.opened.size(), 1u);  // nothing opened

    opener.failure = "no handler for https";
    const auto failed = open_in_browser(opener, "https://chzzk.naver.com/", kHosts);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), CmdError::Code::Error);
    EXPECT_EQ(failed->message(), "브라우저를 열지 못했어요: no handler for https");
}

TEST(OpenLink, AllowsDiscordAndChzzkWebHostsOnly) {
    RecordingOpener opener;
    const auto ok = open_link(opener, "https://" + std::string(build::kDiscordWebHost) + "/x");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->is_null());
    EXPECT_TRUE(open_link(opener, "https://" + std::string(build::kChzzkWebHost) + "/live/1"));
    EXPECT_FALSE(open_link(opener, "https://parvel.dodid.kr/"));
    EXPECT_EQ(opener.opened.size(), 2u);
}

}  // namespace
}  // namespace parvel
