// The argument of obs_setup_save and the check of a remote OBS address.
#include "app/obs_setup_input.hpp"
#include "core/json/parse.hpp"

#include <gtest/gtest.h>

namespace parvel {
namespace {

// Given for anything that cannot be read as a host, and for a port written in the text that is
// empty, signed negative, non-numeric, doubly signed, spaced or above 65535.
const char* kE1 = "OBS가 켜진 PC의 주소를 확인해 주세요. 예: 192.168.0.10";
// Given only for port zero, whether it comes from the text or from the separate port. It applies
// only once the host is accepted.
const char* kE2 = "포트 번호를 확인해 주세요. 보통 4455예요.";

// Each case gives the host text and the optional separate port, and then either the host and port
// expected or the error message expected.
TEST(ValidateRemoteObs, AddressesAndTheirOutcome) {
    struct Case {
        std::string host;
        std::optional<std::uint16_t> port;
        std::string want_host;  // empty: fails with `want_message`
        std::uint16_t want_port = 0;
        const char* want_message = nullptr;
    };
    // 249 letters plus ".com" make 253 characters, the longest host accepted; `h253 + "m"` at 254
    // gives E1.
    const std::string h253 = std::string(249, 'a') + ".com";
    const Case cases[] = {
        {"192.168.0.10", std::nullopt, "192.168.0.10", 4455},
        {"  192.168.0.10:4460  ", 4470, "192.168.0.10", 4460},  // the text's port wins
        {"\u3000\u00a0192.168.0.10\t\n", 4470, "192.168.0.10", 4470},
        {"192.168.0.10:+4460", std::nullopt, "192.168.0.10", 4460},
        {"192.168.0.10:004460", std::nullopt, "192.168.0.10", 4460},
        {"MyPC:65535", std::nullopt, "MyPC", 65535},  // no URL: the case stays
        {"studio-pc_2.dodid", std::nullopt, "studio-pc_2.dodid", 4455},
        {h253, 1, h253, 1},
        // read as a URL
        {"ws://192.168.0.10:4460/anything", std::nullopt, "192.168.0.10", 4460},
        {"ws://192.168.0.10", 4470, "192.168.0.10", 4470},
        {"ws://192.168.0.10:80", std::nullopt, "192.168.0.10", 4455},  // the scheme's default is no port
        {"wss://h:443", 4470, "h", 4470},
        {"wss://h:80", 4470, "h", 80},
        {"ws://MyPC:4460", std::nullopt, "mypc", 4460},
        {"WS://user:pw@Studio.Local:4460?x#y", std::nullopt, "studio.local", 4460},
        {"ws://0x7f.1:4460", std::nullopt, "127.0.0.1", 4460},
        {"http://h%2Dx", std::nullopt, "h-x", 4455},
        {"obs://MyPC:4460/x", std::nullopt, "MyPC", 4460},  // another scheme: host as written, any port explicit
        {"obs://MyPC:80", 1, "MyPC", 80},
        {"file://MyPC/share", 4460, "mypc", 4460},
        // E1
        {"", std::nullopt, "", 0, kE1},
        {"   ", 4455, "", 0, kE1},
        {"192.168.0.10:", std::nullopt, "", 0, kE1},
        {"192.168.0.10:abc", std::nullopt, "", 0, kE1},
        {"192.168.0.10:-1", std::nullopt, "", 0, kE1},
        {"192.168.0.10:+", std::nullopt, "", 0, kE1},
        {"192.168.0.10:++1", std::nullopt, "", 0, kE1},
        {"192.168.0.10: 1", std::nullopt, "", 0, kE1},
        {"192.168.0.10:70000", 0, "", 0, kE1},  // a port text above 65535 is E1, not E2
        {"192.168.0.10:99999999999999999999", std::nullopt, "", 0, kE1},
        {":4455", std::nullopt, "", 0, kE1},
        {"://", std::nullopt, "", 0, kE1},
        {"fe80::1", std::nullopt, "", 0, kE1},
        {"[::1]", std::nullopt, "", 0, kE1},
        {"ws://[::1]:4455", std::nullopt, "", 0, kE1},
        {"my pc", std::nullopt, "", 0, kE1},
        {"방송pc", std::nullopt, "", 0, kE1},
        {"ws://방송pc", std::nullopt, "", 0, kE1},
        {"ws://h:99999", std::nullopt, "", 0, kE1},
        {"ws://h:44x", std::nullopt, "", 0, kE1},
        {"ws://", std::nullopt, "", 0, kE1},
        {"1ws://h", std::nullopt, "", 0, kE1},
        {"obs:h://x", std::nullopt, "", 0, kE1},  // no "//" after the scheme: no host
        {"file://localhost/x", std::nullopt, "", 0, kE1},
        {"h/x", std::nullopt, "", 0, kE1},
        {h253 + "m", 1, "", 0, kE1},
        {"bad host", 0, "", 0, kE1},  // E1 is decided before E2
        // E2
        {"192.168.0.10", 0, "", 0, kE2},
        {"192.168.0.10:0", 4455, "", 0, kE2},
        {"192.168.0.10:+0", std::nullopt, "", 0, kE2},
        {"ws://h:0", std::nullopt, "", 0, kE2},
    };
    for (const auto& c : cases) {
        const auto got = validate_remote_obs(c.host, c.port);
        // The host is quoted so leading or trailing whitespace shows in the failure output.
        const std::string label = "\"" + c.host + "\" port " + (c.port ? std::to_string(*c.port) : "none");
        if (c.want_message) {
            // gtest evaluates the streamed message only when the assertion fails, so `got->host`
            // is read only when `got` does hold a value.
            ASSERT_FALSE(got.has_value()) << label << " -> " << got->host << ":" << got->port;
            EXPECT_EQ(got.error().code_text(), "obs-setup") << label;
            EXPECT_EQ(got.error().message(), c.want_message) << label;
        } else {
            // Likewise, `got.error()` is read only when the assertion fails, that is, when `got`
            // holds no value.
            ASSERT_TRUE(got.has_value()) << label << ": " << got.error().message();
            EXPECT_EQ(got->host, c.want_host) << label;
            EXPECT_EQ(got->port, c.want_port) << label;
        }
    }
}

// `read_obs_setup_input` takes either an object or an array of exactly four elements (mode, host,
// port, password). Its errors are the exact texts listed below.
TEST(ObsSetupInputReader, ObjectOrFourElementsWithTheirTexts) {
    struct Case {
        const char* text;
        std::optional<ObsSetupInput> want;
        // Read only when `want` is empty.
        const char* error = "";
    };
    // The object form requires `mode` and accepts any text for it. Host, port and password may be
    // missing or null, and unknown keys are skipped. Port must be an integer from 0 to 65535:
    // `1.5` and `"4455"` are type errors, while `-1` and `65536` are value errors.
    const Case cases[] = {
        {R"({"mode":"remote","host":"h","port":4460,"password":"pw"})", ObsSetupInput{"remote", "h", 4460, "pw"}},
        {R"({"password":"","port":0,"mode":"remote","other":[1]})", ObsSetupInput{"remote", std::nullopt, 0, ""}},
        {R"({"mode":"dodid","host":null,"port":null,"password":null})", ObsSetupInput{"dodid", {}, {}, {}}},
        {R"({"mode":"Dodid"})", ObsSetupInput{"Dodid", {}, {}, {}}},  // the command judges the mode
        {R"(["remote","h",65535,null])", ObsSetupInput{"remote", "h", 65535, std::nullopt}},
        {R"({})", std::nullopt, "missing field `mode`"},
        {R"({"mode":null})", std::nullopt, "invalid type: null, expected a string"},
        {R"({"mode":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
        {R"({"mode":"remote","host":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
        {R"({"mode":"remote","port":1.5})", std::nullopt,
         "invalid type: floating point `1.5`, expected an unsigned 16-bit integer"},
        {R"({"mode":"remote","port":-1})", std::nullopt, "invalid value: integer `-1`, expected an unsigned 16-bit integer"},
        {R"({"mode":"remote","port":65536})", std::nullopt,
         "invalid value: integer `65536`, expected an unsigned 16-bit integer"},
        {R"({"mode":"remote","port":"4455"})", std::nullopt,
         "invalid type: string \"4455\", expected an unsigned 16-bit integer"},
        {R"(["remote","h",4460])", std::nullopt, "invalid length 3, expected struct ObsSetupInput with 4 elements"},
        {R"(["remote","h",4460,null,null])", std::nullopt,
         "invalid length 5, expected struct ObsSetupInput with 4 elements"},
        {R"([])", std::nullopt, "invalid length 0, expected struct ObsSetupInput with 4 elements"},
        {R"("remote")", std::nullopt, "invalid type: string \"remote\", expected struct ObsSetupInput"},
        {R"(null)", std::nullopt, "invalid type: null, expected struct ObsSetupInput"},
        // a key given twice is refused, one of the record's own; others are ignored as always
        {R"({"mode":"remote","mode":"dodid"})", std::nullopt, "duplicate field `mode`"},
        {R"({"mode":"remote","password":"a","host":"h","password":null})", std::nullopt, "duplicate field `password`"},
        {R"({"mode":"dodid","x":1,"x":2})", ObsSetupInput{"dodid", {}, {}, {}}},
    };
    for (const auto& c : cases) {
        // `parse_noting_repeats` returns the value along with each key that appeared twice.
        // Parsing itself must accept every case, since duplicates are judged later by the reader.
        auto parsed = json::parse_noting_repeats(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        std::vector<std::string> repeated;
        // Only repeats whose `object` is empty are passed on. The reader refuses a repeat of one
        // of its own fields, even when the second value is null, and ignores repeats of other
        // keys.
        for (const auto& r : parsed->repeated)
            if (r.object.empty()) repeated.push_back(r.key);
        const auto got = read_obs_setup_input(parsed->value, repeated);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace parvel
