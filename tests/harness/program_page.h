// A home folder for one run of the real program under WebKitWebDriver, with a recorder as the
// desktop's handler for web links so that nothing opens a real browser, and the program's
// start in it. The calls into the page are page_calls.h's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/page_calls.h"
#include "harness/temp_dir.h"

namespace tovrel::testing {

struct Home {
  TempDir dir;
  std::filesystem::path opened = dir / "opened-links.txt";

  Home();
  std::vector<std::string> opened_links() const;
  // The program's data folder (mail.db, the web view's storage) below this home.
  std::filesystem::path data_dir() const { return dir / "data/com.tovrel.app"; }
};

// Starts the program for `home` and waits for its page; null with the reason in `why`.
inline std::unique_ptr<WebDriver> start_program(const Home& home, std::string& why) {
  return start_program(TOVREL_BINARY, home.dir.path(), why);
}

}  // namespace tovrel::testing
