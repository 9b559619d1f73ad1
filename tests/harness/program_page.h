// The real program driven through its page: a home folder of its own (with a recorder as the
// desktop's handler for web links), the program started under WebKitWebDriver, and the page's
// promises awaited from the test.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/temp_dir.h"
#include "harness/webdriver.h"

namespace tovrel::testing {

// A page promise's outcome: the resolved JSON value, or the rejection as text.
struct Outcome {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};
std::ostream& operator<<(std::ostream& out, const Outcome& o);

// A home folder for one program run, with a handler for web links that only appends the link
// to a file, registered as the desktop's default for http and https.
struct Home {
  TempDir dir;
  std::filesystem::path opened = dir / "opened-links.txt";

  Home();
  std::vector<std::string> opened_links() const;
  // The program's data folder (mail.db, the web view's storage) below this home.
  std::filesystem::path data_dir() const { return dir / "data/com.tovrel.app"; }
};

// Starts the program for `home` and waits for its page; null with the reason in `why`.
std::unique_ptr<WebDriver> start_program(const Home& home, std::string& why);

// Awaits `expression` (a promise; `arguments` are `args`) in the current frame.
Outcome await_in_page(WebDriver& wd, const std::string& expression, nlohmann::json args = nlohmann::json::array());
// Calls a back-end command through the page's bridge.
Outcome invoke(WebDriver& wd, const std::string& command, nlohmann::json args = nlohmann::json::object());
// Calls `command` with the arguments the page builds from the JavaScript `args`.
Outcome invoke_js(WebDriver& wd, const std::string& command, const std::string& args);

}  // namespace tovrel::testing
