// One run of the real program under WebKitWebDriver for a whole suite of page tests: its home
// (program_page.h), the store the suite fills before the start, the driver, and the reason a
// start failed, which every test of the suite then reports as its failure (a suite that
// cannot start fails; it never skips). Starting the program takes a second or two, so the
// tests of a suite share it and each leaves the page as it found it.
//
//   class MailPage : public testing::PageSuite<MailPage> {
//    protected:
//     static void SetUpTestSuite() {
//       make_home();
//       SeedStore(home->data_dir()).accounts({{"Work", "anna@work.example", "#3b82f6"}});
//       start({.ready = "document.querySelectorAll('#side .acc').length === 1"});
//     }
//   };
//
// A suite with servers of its own starts them before start() and ends them in its own
// TearDownTestSuite, after end_suite(). The members are the suite's own (the template
// parameter), so two suites of one test binary never share a program.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel::testing {

struct PageStart {
  std::map<std::string, std::string> env;  // added to or replacing the program's environment
  std::string ready;                       // a page expression that holds once the suite may run
  std::chrono::milliseconds ready_within = std::chrono::seconds(20);
  std::optional<std::pair<int, int>> window = std::pair<int, int>{1280, 800};  // width, height
};

template <class Suite>
class PageSuite : public ::testing::Test {
 protected:
  static inline Home* home = nullptr;
  static inline std::unique_ptr<WebDriver> wd;
  static inline std::string start_failure;

  // The suite's home, made once; fill its data folder (home->data_dir()) before start().
  static Home& make_home() {
    if (home == nullptr) home = new Home();
    return *home;
  }

  // Starts the program in the home and waits for its page and for `how.ready`; false, with
  // start_failure saying why and no driver, when either does not come. Also a restart: a
  // running program is ended first.
  static bool start(const PageStart& how = {}) {
    wd.reset();
    start_failure.clear();
    wd = start_program(make_home(), start_failure, how.env);
    if (!wd) return false;
    if (how.window) (void)wd->set_window_size(how.window->first, how.window->second);
    if (!how.ready.empty() && !wait_until(
                                  [&] {
                                    auto r = wd->execute("return (" + how.ready + ");");
                                    return r && *r == true;
                                  },
                                  how.ready_within)) {
      fail_start("the page never showed " + how.ready + "\n" + read_file(home->data_dir() / "tovrel.log"));
      return false;
    }
    return true;
  }

  // Records why the suite cannot run and ends the program.
  static void fail_start(std::string why) {
    start_failure = std::move(why);
    wd.reset();
  }

  // Ends the program and removes the home.
  static void end_suite() {
    wd.reset();
    delete home;
    home = nullptr;
  }

  static void TearDownTestSuite() { end_suite(); }

  void SetUp() override { ASSERT_TRUE(wd) << start_failure; }
};

}  // namespace tovrel::testing
