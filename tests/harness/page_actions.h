// A person's steps in the page of the real program under WebKitWebDriver: start it with
// changes to its environment, evaluate an expression, wait until one holds, click an element where it is drawn, type into a field,
// and take screenshots for looking at the window ($TOVREL_UI_SHOTS).
#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/child_process.h"
#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel::testing {

// The expression's value in the page, or its failure as a JSON text.
inline nlohmann::json page(WebDriver& wd, const std::string& expression, nlohmann::json args = nlohmann::json::array()) {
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

// A pointer click in the middle of the element, scrolled into view first.
inline void click(WebDriver& wd, const std::string& css) {
  nlohmann::json r = page(wd,
      "(() => { const e = document.querySelector(arguments[0]); if (!e) return null; e.scrollIntoView({block: 'center'});"
      " const b = e.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; })()",
      nlohmann::json::array({css}));
  ASSERT_TRUE(r.is_array()) << css << " is not on the page";
  auto c = wd.click_at(r[0].get<int>(), r[1].get<int>());
  ASSERT_TRUE(c) << css << ": " << describe(c.error());
}

// Presses the characters of `text` one after the other where the focus is.
inline void keys(WebDriver& wd, const std::string& text, const std::vector<std::string>& modifiers = {}) {
  std::vector<std::string> list;
  for (char ch : text) list.emplace_back(1, ch);
  auto r = wd.press_keys(list, modifiers);
  ASSERT_TRUE(r) << describe(r.error());
}

// Clicks the field, selects what it holds and types `text` key by key.
inline void type(WebDriver& wd, const std::string& css, const std::string& text) {
  click(wd, css);
  (void)wd.execute("document.querySelector(arguments[0]).select();", nlohmann::json::array({css}));
  keys(wd, text);
}

// Saves the page as name.png under $TOVREL_UI_SHOTS when that is set.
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

// Starts the program for `home` with changes to its environment, at 1280 x 800; null with the
// reason in `why`.
inline std::unique_ptr<WebDriver> start_with(const Home& home, const std::map<std::string, std::string>& env,
                                             std::string& why) {
  WebDriverOptions options;
  options.binary = TOVREL_BINARY;
  options.env = program_environment(home.dir.path());
  for (const auto& [k, v] : env) options.env[k] = v;
  options.log = home.dir / "output.txt";
  auto wd = WebDriver::start(options);
  if (!wd) {
    why = describe(wd.error());
    return nullptr;
  }
  if (!(*wd)->wait_for_page()) {
    why = "the page did not load\n" + read_file(home.dir / "output.txt");
    return nullptr;
  }
  (void)(*wd)->set_window_size(1280, 800);
  return std::move(*wd);
}

}  // namespace tovrel::testing
