// The real program driven through WebDriver: window, served page, policy, bridge, grant.
#include "core/build_settings.hpp"
#include "tests/gui/instance.hpp"
#include "tests/gui/page_actions.hpp"
#include "tests/gui/program_env.hpp"
#include "tests/gui/webdriver.hpp"
#include "tests/gui/x11_windows.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>

namespace parvel::test {
namespace {

namespace json = boost::json;

// The page build's script, found the way the build finds it.
std::string dist_script_name() {
    // Returns the first .js file the iterator meets under the page build folder, as a site path
    // with a leading slash (assets/x.js becomes "/assets/x.js"). Iteration order is unspecified,
    // so this relies on the build holding a single script.
    for (const auto& e : std::filesystem::recursive_directory_iterator(PARVEL_DIST_DIR))
        if (e.path().extension() == ".js") return "/" + std::filesystem::relative(e.path(), PARVEL_DIST_DIR).generic_string();
    return {};
}

std::string dist_script_hash() {
    const std::string script = read_file(std::string(PARVEL_DIST_DIR) + dist_script_name());
    // SHA256 writes 32 bytes, and EVP_EncodeBlock turns them into 44 base64 characters plus a
    // terminating zero, so the 64-byte buffer has room.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    unsigned char b64[64];
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    // Quoted as a CSP hash source, the form in which the page policy lists it after 'self'.
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Each test gets its own ProgramEnv and a WebDriver that starts the program inside it.
class HostPage : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<ProgramEnv>("page");
        wd_ = std::make_unique<WebDriver>(kProgram, env_->env, env_->dir);
        // A failed assertion in SetUp skips the test body, so every test begins with the packaged
        // page shown.
        ASSERT_TRUE(loaded());
    }

    // The packaged page is shown and its script has run.
    bool loaded() {
        return eventually([&] {
            const auto v = wd_->eval("return document.readyState === 'complete' && !!window.__PARVEL_HOST__");
            // A non-boolean answer counts as "not yet", and polling continues.
            return v.is_bool() && v.as_bool();
        });
    }

    // Calls a command from the page: {"ok": answer} or {"err": rejection, "type": typeof}.
    json::value invoke(const std::string& cmd, const std::string& args_js) {
        // Serializing the name as a JSON string yields a quoted, escaped JS literal, while args_js
        // is pasted in as raw script. undefined becomes null because JSON cannot carry it, and
        // typeof separates string rejections from error objects.
        return wd_->run("window.__PARVEL_HOST__.invoke(" + json::serialize(json::string(cmd)) + ", " + args_js +
                        ").then(v => done({ok: v === undefined ? null : v}), e => done({err: e, type: typeof e}));");
    }

    // Declared before wd_, so the driver is destroyed first and the environment it runs in
    // outlives it.
    std::unique_ptr<ProgramEnv> env_;
    std::unique_ptr<WebDriver> wd_;
};

TEST_F(HostPage, WindowHasTitleSizeMinimumAndIsCentred) {
    EXPECT_EQ(wd_->get("/title"), json::value("Parvel"));
    const auto screen = wd_->eval("return [screen.width, screen.height]");
    const auto sw = screen.at(0).to_number<int>(), sh = screen.at(1).to_number<int>();
    // The window is 1180×780 and centred: on a 1920×1080 screen that puts it at x = 370, y = 150.
    EXPECT_EQ(wd_->get("/window/rect"),
              (json::value{{"x", (sw - 1180) / 2}, {"y", (sh - 780) / 2}, {"width", 1180}, {"height", 780}}));

    // The X server agrees: one window titled "Parvel", shown, at that place.
    const auto shown = windows_titled("Parvel");
    // The X server's view of the window, independent of what WebDriver reports.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].viewable);
    EXPECT_EQ(shown[0].x, (sw - 1180) / 2);
    EXPECT_EQ(shown[0].width, 1180);

    const struct {
        int w, h, expect_w, expect_h;
    } sizes[] = {{500, 400, 860, 580}, {859, 900, 860, 900}, {1300, 579, 1300, 580}, {1400, 900, 1400, 900}};
    // Each request is raised per side to at least 860×580. 500×400 becomes 860×580, 859×900 gains
    // only width, 1300×579 gains only height, and 1400×900 stays as it is.
    for (const auto& s : sizes) {
        const auto rect = wd_->post("/window/rect", {{"width", s.w}, {"height", s.h}});
        EXPECT_EQ(rect.at("width"), json::value(s.expect_w)) << s.w << "x" << s.h;
        EXPECT_EQ(rect.at("height"), json::value(s.expect_h)) << s.w << "x" << s.h;
    }
}

TEST_F(HostPage, RootEmptyAndUnknownPathsAnswerTheDocument) {
    const std::string script = dist_script_name();
    ASSERT_FALSE(script.empty());
    // The root with and without a slash, an unknown path with a query, and a folder path must all
    // serve the same document.
    for (const std::string url : {"parvel://localhost/", "parvel://localhost", "parvel://localhost/no/such/page?x=1",
                                   "parvel://localhost/assets/"}) {
        wd_->post("/url", {{"url", url}});
        ASSERT_TRUE(loaded()) << url;
        EXPECT_EQ(wd_->get("/title"), json::value("Parvel")) << url;
        EXPECT_EQ(wd_->eval("return document.contentType"), json::value("text/html")) << url;
        // The document's script and style sheet came from the table too.
        EXPECT_EQ(wd_->eval("return [...document.scripts].map(s => new URL(s.src).pathname)"),
                  json::array({json::value(script)}))
            << url;
        // Only sheets that have rules are counted, so exactly one non-empty style sheet is
        // expected on each load.
        EXPECT_EQ(wd_->eval("return [...document.styleSheets].filter(s => s.cssRules.length > 0).length"), json::value(1))
            << url;
    }
    // A packaged file by its own path is that file.
    wd_->post("/url", {{"url", "parvel://localhost" + script}});
    EXPECT_EQ(wd_->eval("return document.contentType"), json::value("text/javascript"));
}

TEST_F(HostPage, DocumentCarriesThePolicyWithTheScriptHashAndInlineScriptsDoNotRun) {
    // Adds an inline script after load and collects policy violations for 300 ms. The script must
    // not run, and exactly one script-src-elem violation must report the full policy.
    const auto v = wd_->run(R"JS(
        const seen = [];
        document.addEventListener('securitypolicyviolation', e => seen.push([e.effectiveDirective, e.originalPolicy]));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.head.append(s);
        setTimeout(() => done({ran: window.__inlineRan === true, seen}), 300);
    )JS");
    EXPECT_EQ(v.at("ran"), json::value(false));
    ASSERT_EQ(v.at("seen").as_array().size(), 1u) << json::serialize(v);
    EXPECT_EQ(v.at("seen").at(0).at(0), json::value("script-src-elem"));
    // The expected policy is built with the hash of the current build's script, so rebuilding the
    // page does not require editing this test.
    EXPECT_EQ(v.at("seen").at(0).at(1).as_string(),
              "default-src 'self'; script-src 'self' " + dist_script_hash() +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; connect-src ipc: "
                  "http://ipc.localhost; font-src 'self' data:");
}

TEST_F(HostPage, PolicyRefusesFetchesAndAllowsDataAndHttpsImages) {
    // A fetch to an https address must be blocked by connect-src. A data: GIF must load, and an
    // https image must at least be attempted under img-src.
    const auto v = wd_->run(R"JS(
        const seen = [];
        document.addEventListener('securitypolicyviolation', e => seen.push(e.effectiveDirective + ' ' + e.blockedURI));
        const image = (src) => new Promise(r => { const i = new Image(); i.onload = () => r(i.naturalWidth); i.onerror = () => r('error'); i.src = src; });
        (async () => {
          let fetched;
          try { await fetch('https://127.0.0.1:9/x'); fetched = 'fetched'; } catch (e) { fetched = e.name; }
          const data = await image('data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7');
          const https = await image('https://127.0.0.1:9/still.png');
          setTimeout(() => done({fetched, data, https, seen}), 100);
        })();
    )JS");
    EXPECT_EQ(v.at("fetched"), json::value("TypeError"));
    EXPECT_EQ(v.at("data"), json::value(1));
    EXPECT_EQ(v.at("https"), json::value("error"));  // nobody serves it, but the policy let it try
    // The fetch is the only violation; neither image appears in the list.
    EXPECT_EQ(v.at("seen"), json::array({json::value("connect-src https://127.0.0.1:9/x")})) << json::serialize(v);
}

TEST_F(HostPage, CommandsAnswerOrRejectExactlyAsSent) {
    // A task command answers from the thread pool, back on the window's thread.
    EXPECT_EQ(invoke("app_info", "{}"),
              (json::value{{"ok", {{"version", "0.2.2"}, {"server", build::kServerOrigin}}}}));
    // Names are matched exactly.
    EXPECT_EQ(invoke("App_info", "{}"), (json::value{{"err", "Command App_info not found"}, {"type", "string"}}));
    // The trailing space stays part of the name, which is why the message has two spaces.
    EXPECT_EQ(invoke("app_info ", "{}"), (json::value{{"err", "Command app_info  not found"}, {"type", "string"}}));

    // Arguments that are not one object are refused by the bridge.
    const auto not_object = invoke("open_link", "[1]");
    // Only the type is pinned; the wording of the bridge's refusal is left free.
    EXPECT_EQ(not_object.at("type"), json::value("string"));
}

TEST_F(HostPage, OpenLinkThroughTheCommandTable) {
    // A mistyped argument is refused with plain text naming it and the command.
    const auto bad = invoke("open_link", "{url: 5}");
    ASSERT_EQ(bad.at("type"), json::value("string")) << json::serialize(bad);
    // The prefix names the argument and the command; the remainder is the parser's own detail and
    // is not checked.
    EXPECT_TRUE(bad.at("err").as_string().starts_with("invalid args `url` for command `open_link`: "))
        << json::serialize(bad);

    // A handler's failure arrives as the CmdError object.
    EXPECT_EQ(invoke("open_link", "{url: 'http://discord.com/'}"),
              (json::value{{"err", {{"code", "error"}, {"message", "열 수 없는 주소예요."}}}, {"type", "object"}}));

    // A round trip that reaches the system: the checked address goes to the default browser.
    EXPECT_EQ(invoke("open_link", "{url: 'HTTPS://DISCORD.COM:443/invite/x?y=1', extra: true}"),
              (json::value{{"ok", nullptr}}));
    // Upper-case scheme and host, the default port 443 and the extra argument must not reach the
    // browser: the record holds the lower-case address without a port.
    EXPECT_TRUE(eventually([&] { return read_file(env_->browser.record) == "https://discord.com/invite/x?y=1"; }))
        << read_file(env_->browser.record);

}

TEST_F(HostPage, FrameworkKeysOutsideTheGrantAreRefusedByName) {
    for (const char* key : {"plugin:process|exit", "plugin:app|exit", "plugin:opener|open_url", "plugin:window|set_title",
                            "plugin:window|minimize"}) {
        const auto v = invoke(key, "{}");
        ASSERT_EQ(v.at("type"), json::value("string")) << key;
        EXPECT_NE(v.at("err").as_string().find(key), json::string::npos) << key;
        // A refusal that names the key but differs from the not-found text shows the grant stopped
        // it, rather than the command table lacking it.
        EXPECT_NE(v.at("err").as_string(), "Command " + std::string(key) + " not found") << key;
    }
    // Granted, but its facility is not built.
    EXPECT_EQ(invoke("plugin:window|title", "{}"),
              (json::value{{"err", "Command plugin:window|title not found"}, {"type", "string"}}));
}

TEST_F(HostPage, EventChannelsDeliverEveryEventInOrderBeforeTheCallSettles) {
    // Starts 20 calls at once, with call i sending i events (0 to 19). Each result is compared
    // when its call settles, so every event must already have reached its callback, in order.
    const auto v = wd_->run(R"JS(
        const calls = [];
        for (let i = 0; i < 20; ++i) {
          const got = [];
          const events = Array.from({length: i}, (_, k) => ({event: 'Progress', data: {chunkLength: k}}));
          calls.push(window.__PARVEL_HOST__.invoke('__parvel_test_events', {onEvent: e => got.push(e), events})
            .then(n => ({n, same: JSON.stringify(got) === JSON.stringify(events)})));
        }
        Promise.all(calls).then(done, e => done({err: String(e)}));
    )JS");
    ASSERT_TRUE(v.is_array()) << json::serialize(v);
    for (std::size_t i = 0; i < 20; ++i) {
        // Each call's answer must equal the number of events it sent.
        EXPECT_EQ(v.at(i).at("n"), json::value(i)) << i;
        EXPECT_EQ(v.at(i).at("same"), json::value(true)) << i;
    }
}

TEST_F(HostPage, ManyConcurrentCallsEachGetTheirOwnAnswer) {
    // Keeps 300 calls to unknown names in flight together. Each rejection must name its own
    // command, so an answer delivered to the wrong call shows up as false.
    const auto v = wd_->run(R"JS(
        const calls = [];
        for (let i = 0; i < 300; ++i)
          calls.push(window.__PARVEL_HOST__.invoke('cmd_' + i, {}).catch(e => e === 'Command cmd_' + i + ' not found'));
        Promise.all(calls).then(r => done(r.every(x => x === true)));
    )JS");
    EXPECT_EQ(v, json::value(true));
}

TEST_F(HostPage, NavigationElsewhereAndNewWindowsAreRefused) {
    const auto v = wd_->run(R"JS(
        const opened = window.open('parvel://localhost/', '_blank');
        const a = document.createElement('a');
        a.href = 'https://127.0.0.1:9/'; a.target = '_blank'; document.body.append(a); a.click();
        location.href = 'https://127.0.0.1:9/elsewhere';
        setTimeout(() => done({opened: opened === null, href: location.href}), 500);
    )JS");
    // window.open returns null when the new window is refused.
    EXPECT_EQ(v.at("opened"), json::value(true));
    EXPECT_TRUE(v.at("href").as_string().starts_with("parvel://localhost/")) << json::serialize(v);
    // Neither the _blank link nor window.open produced a second WebDriver handle or X11 window.
    EXPECT_EQ(wd_->get("/window/handles").as_array().size(), 1u);
    EXPECT_EQ(windows_titled("Parvel").size(), 1u);
    // WebDriver's own navigation is refused the same way (it then waits in vain for a load).
    wd_->post("/timeouts", {{"pageLoad", 3000}});
    wd_->post("/url", {{"url", "data:text/html,<title>x</title>"}});
    EXPECT_TRUE(wd_->get("/url").as_string().starts_with("parvel://localhost/"));
    EXPECT_EQ(invoke("App_info", "{}").at("type"), json::value("string"));  // still served
}

TEST_F(HostPage, RestartStartsTheProgramAnew) {
    // The pid holding the instance socket; the replacement must have a different one.
    const auto old_pid = instance_pid();
    ASSERT_TRUE(old_pid);
    // The call does not answer: the program ends and a new one takes its place.
    wd_->post("/timeouts", {{"script", 3000}});
    wd_->run("window.__PARVEL_HOST__.invoke('plugin:process|restart', {}).then(done, done);");
    // The session belonged to the program that ended, so it is dropped rather than used again.
    wd_->forget_session();

    std::optional<int> pid;
    ASSERT_TRUE(eventually([&] {
        pid = instance_pid();
        const auto w = windows_titled("Parvel");
        // Done only when the old pid has ended, a different pid holds the instance socket, and
        // exactly one visible window exists.
        return process_gone(*old_pid) && pid && *pid != *old_pid && w.size() == 1 && w[0].viewable;
    }, std::chrono::seconds(30))) << "no new instance";
    // The new instance runs the same program file, read through /proc/<pid>/exe.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe"), std::filesystem::path(kProgram));
    ASSERT_EQ(close_windows_titled("Parvel"), 1);
    EXPECT_TRUE(eventually([&] { return process_gone(*pid); }, std::chrono::seconds(20)));
}

TEST(HostRestart, ARestartThatCannotStartTheProgramKeepsTheOneInstance) {
    ProgramEnv env("restart-refused");
    const std::string copy = env.dir + "/parvel";
    // A private copy, so its execute permission can be removed without touching the shared build.
    std::filesystem::copy_file(kProgram, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    WebDriver wd(copy, env.env, env.dir);
    ASSERT_TRUE(page_says(wd, "document.readyState === 'complete' && !!window.__PARVEL_HOST__", std::chrono::seconds(30)));
    const auto first = instance_pid();
    ASSERT_TRUE(first);

    // The file at the program's path can no longer be started.
    std::filesystem::permissions(copy, std::filesystem::perms(0644));
    // With execute permission gone, the restart must reject with text that includes the system's
    // "Permission denied", and the running instance must stay.
    const auto v = wd.run("window.__PARVEL_HOST__.invoke('plugin:process|restart', {})"
                          ".then(() => done({ok: null}), e => done({err: e}));");
    ASSERT_TRUE(v.is_object() && v.as_object().contains("err")) << json::serialize(v);
    const std::string failure(v.at("err").as_string());
    EXPECT_TRUE(failure.starts_with("restart failed: Failed to execute child process")) << failure;
    EXPECT_NE(failure.find("Permission denied"), std::string::npos) << failure;

    // A later start still hands over to the window that stayed.
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    // Once the copy can run again, a new start must hand over to the first instance, which keeps
    // its pid and its single window.
    Process second({copy}, env.env, env.dir);
    EXPECT_EQ(second.wait(std::chrono::seconds(10)), 0) << second.stderr_text();
    EXPECT_EQ(instance_pid(), first);
    EXPECT_EQ(windows_titled("Parvel").size(), 1u);
}

}  // namespace
}  // namespace parvel::test
