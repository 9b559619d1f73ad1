// Routes the process log into a file of the test's own for the duration of a test.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/temp_dir.h"
#include "lib/log.h"

namespace tovrel::testing {

class LogCapture {
 public:
  LogCapture() : file_(dir_ / "test.log") {
    log::install_logger();
    log::install_file(std::fopen(file_.c_str(), "a"));
  }
  ~LogCapture() {
    log::install_file(nullptr);
    log::install_logger();
  }
  std::string text() const { return read_file(file_); }

 private:
  TempDir dir_;
  std::filesystem::path file_;
};

}  // namespace tovrel::testing
