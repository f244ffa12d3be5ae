/*
 * Lets GUI tests drive the page through WebDriver: page_says polls a JavaScript condition through
 * eventually, text_of reads an element's text, and click and type_and_enter first resolve an
 * element id with find_element, returning false when nothing matches.
 */
#include "tests/gui/page_actions.hpp"

#include "tests/gui/process.hpp"

#include <boost/json/serialize.hpp>

namespace parvel::test {

namespace json = boost::json;

namespace {
// The W3C WebDriver protocol returns a found element as an object whose id is stored under this
// key.
constexpr const char* kElement = "element-6066-11e4-a52e-4f735466cecf";
}  // namespace

bool page_says(WebDriver& wd, const std::string& condition, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
            // The double negation turns any truthy value into a boolean, so a non-boolean result
            // never counts as the condition holding.
            const auto v = wd.eval("return !!(" + condition + ")");
            return v.is_bool() && v.as_bool();
        },
        limit);
}

std::string text_of(WebDriver& wd, const std::string& css) {
    // The selector is serialized as a JSON string, so quotes inside it stay within one JavaScript
    // string literal.
    const auto v = wd.eval("const e = document.querySelector(" + json::serialize(json::string(css)) +
                           "); return e ? e.textContent : null");
    return v.is_string() ? std::string(v.as_string()) : "(none)";
}

std::string find_element(WebDriver& wd, const std::string& value, const std::string& using_) {
    const auto found = wd.post("/element", {{"using", using_}, {"value", value}});
    return found.is_object() && found.as_object().contains(kElement) ? std::string(found.at(kElement).as_string()) : "";
}

bool click(WebDriver& wd, const std::string& value, const std::string& using_) {
    const auto id = find_element(wd, value, using_);
    if (id.empty()) return false;
    wd.post("/element/" + id + "/click", json::object{});
    return true;
}

bool type_and_enter(WebDriver& wd, const std::string& css, const std::string& text) {
    const auto id = find_element(wd, css);
    if (id.empty()) return false;
    wd.post("/element/" + id + "/value", {{"text", text + "\xee\x80\x87"}});  // U+E007 Enter
    return true;
}

}  // namespace parvel::test
