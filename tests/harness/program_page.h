// A home folder for one run of the real program under WebKitWebDriver, with recorders as the
// desktop's handlers for web links and for text, PDF and other files, so that nothing opens a
// real browser or viewer, and the program's start in it. The calls into the page are
// page_calls.h's.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/page_calls.h"
#include "harness/temp_dir.h"

namespace tovrel::testing {

struct Home {
  TempDir dir;
  std::filesystem::path opened = dir / "opened-links.txt";
  std::filesystem::path opened_file_log = dir / "opened-files.txt";

  Home();
  // What the desktop was asked to open, one a line, in order.
  std::vector<std::string> opened_links() const;
  std::vector<std::string> opened_files() const;
  // The program's data folder (mail.db, the web view's storage) below this home.
  std::filesystem::path data_dir() const { return dir / "data/com.tovrel.app"; }
};

// Starts the program for `home` and waits for its page; null with the reason in `why`.
inline std::unique_ptr<WebDriver> start_program(const Home& home, std::string& why,
                                                const std::map<std::string, std::string>& env = {}) {
  return start_program(TOVREL_BINARY, home.dir.path(), why, env);
}

}  // namespace tovrel::testing
