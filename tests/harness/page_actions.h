// What a person does on the page of the real program under WebKitWebDriver, for the
// interface tests: start the program with changes to its environment, read values of the
// page, wait for one to hold, click elements and type into fields with real input events,
// and save screenshots when $TOVREL_UI_SHOTS names a folder.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel::testing {

// The value of a JavaScript expression in the page, or the WebDriver failure as a text.
inline nlohmann::json page(WebDriver& wd, const std::string& expression,
                           nlohmann::json args = nlohmann::json::array()) {
  auto r = wd.execute("return (" + expression + ");", std::move(args));
  return r ? *r : nlohmann::json("webdriver: " + describe(r.error()));
}

inline bool wait_page(WebDriver& wd, const std::string& expression,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return wait_until([&] { return page(wd, expression) == true; }, timeout);
}

inline nlohmann::json text_of(WebDriver& wd, const std::string& css) {
  return page(wd, "(document.querySelector(arguments[0]) || {}).textContent ?? null", nlohmann::json::array({css}));
}

inline bool shown(WebDriver& wd, const std::string& css) {
  return page(wd,
              "(() => { const e = document.querySelector(arguments[0]); return !!e && e.offsetParent !== null; })()",
              nlohmann::json::array({css})) == true;
}

// The toast's text is `text` (within the wait).
inline bool toast_says(WebDriver& wd, const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return wait_page(wd, "document.getElementById('toastMsg').textContent === " + nlohmann::json(text).dump(), timeout);
}

// A real click in the middle of the element, scrolled into view first.
inline void click(WebDriver& wd, const std::string& css) {
  nlohmann::json r = page(wd,
                          "(() => { const e = document.querySelector(arguments[0]); if (!e) return null; "
                          "e.scrollIntoView({block: 'center'});"
                          " const b = e.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), "
                          "Math.round(b.top + b.height / 2)]; })()",
                          nlohmann::json::array({css}));
  ASSERT_TRUE(r.is_array()) << css << " is not on the page";
  auto c = wd.click_at(r[0].get<int>(), r[1].get<int>());
  ASSERT_TRUE(c) << css << ": " << describe(c.error());
}

// Clicks the field, selects what it holds and types `text` key by key.
inline void type(WebDriver& wd, const std::string& css, const std::string& text) {
  click(wd, css);
  (void)wd.execute("document.querySelector(arguments[0]).select();", nlohmann::json::array({css}));
  std::vector<std::string> keys;
  for (char ch : text) keys.emplace_back(1, ch);
  auto r = wd.press_keys(keys);
  ASSERT_TRUE(r) << describe(r.error());
}

// Saves the page as name.png under $TOVREL_UI_SHOTS when that is set (for looking at it).
inline void shot(WebDriver& wd, const std::string& name) {
  const char* dir = std::getenv("TOVREL_UI_SHOTS");
  if (dir == nullptr) return;
  auto png = wd.screenshot();
  if (png) std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary) << *png;
}

// The same at the three widths of the layouts, when $TOVREL_UI_SHOTS is set.
inline void shots_at_widths(WebDriver& wd, const std::string& name) {
  if (std::getenv("TOVREL_UI_SHOTS") == nullptr) return;
  for (int width : {1400, 1000, 700}) {
    (void)wd.set_window_size(width, 800);
    (void)wd.execute("return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
    shot(wd, name + "-" + std::to_string(width));
  }
  (void)wd.set_window_size(1280, 800);
}

// Opens the settings (when closed) on `tab`.
inline void open_tab(WebDriver& wd, const std::string& tab) {
  if (!shown(wd, "#setview")) click(wd, "#side [data-do=settings]");
  // The page draws the tabs once it has asked whether the program starts at log-in.
  ASSERT_TRUE(wait_page(wd, "!!document.querySelector('#setview .stabs')"));
  click(wd, "#setview [data-tab=" + tab + "]");
  ASSERT_TRUE(wait_page(wd, "!!document.querySelector('#setview [data-tab=" + tab + "].on')"));
}

// Starts the program for `home` with changes to its environment; null with the reason in `why`.
inline std::unique_ptr<WebDriver> start_with(const Home& home, const std::map<std::string, std::string>& env,
                                             std::string& why) {
  auto wd = start_program(home, why, env);
  if (wd) (void)wd->set_window_size(1280, 800);
  return wd;
}

}  // namespace tovrel::testing
