#pragma once
// What a test does to the page in the real window: wait for a condition, read a text, find and click
// an element through WebDriver (a real click, so the page sees a trusted user gesture).
#include "tests/gui/webdriver.hpp"

#include <chrono>
#include <string>

namespace parvel::test {

// The condition, a JavaScript expression, holds within `limit`.
bool page_says(WebDriver& wd, const std::string& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
// The text of the first element matching `css`, or "(none)".
std::string text_of(WebDriver& wd, const std::string& css);
// The WebDriver id of the first element found by `using` ("css selector", "xpath"), or empty.
std::string find_element(WebDriver& wd, const std::string& value, const std::string& using_ = "css selector");
// Clicks the element; false when there is none.
bool click(WebDriver& wd, const std::string& value, const std::string& using_ = "css selector");
// Types `text` into the element and presses Enter.
bool type_and_enter(WebDriver& wd, const std::string& css, const std::string& text);

}  // namespace parvel::test
