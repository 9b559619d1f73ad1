/*
 * Checks the logger by reading back the text that reaches its file and standard error: the shape
 * of a line, the levels let through, the rotation when a log file is opened, and the time format.
 * The installed file and the maximum level are set through free functions and not on an object, so
 * each test that logs first creates a LogCapture or installs the logger itself. Where standard
 * error is compared, its capture starts before the logging call, and reading it ends the capture.
 */
#include "lib/log.h"

#include <regex>

#include <gtest/gtest.h>

#include "harness/log_capture.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

using testing::LogCapture;
using testing::TempDir;

TEST(LogLine, FileLineIsLocalTimeLevelAndMessage) {
  LogCapture capture;
  log::warn(log::kLib, "could not move {}: {}", "mail.db", "No space left on device");
  // regex_match has to cover the whole text, so a second line or a missing line end fails too.
  const std::regex line(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[WARN\] could not move mail\.db: No space left on device\n$)");
  EXPECT_TRUE(std::regex_match(capture.text(), line)) << capture.text();
}

TEST(LogLine, LevelsTexts) {
  LogCapture capture;
  log::error(log::kLib, "e");
  log::info(log::kDb, "i");
  const std::string text = capture.text();
  EXPECT_NE(text.find(" [ERROR] e\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [INFO] i\n"), std::string::npos) << text;
}

TEST(LogLine, StandardErrorCopyHasNoTime) {
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  log::warn(log::kLib, "only {}", "here");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WARN] only here\n");
}

TEST(LogLine, DebugIsWrittenNowhere) {
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  log::debug(log::kLib, "noise");
  log::write_log_line(log::Level::kTrace, log::kLib, "noise");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(capture.text(), "");
}

TEST(LogLine, WithoutAFileLinesGoToStandardErrorOnly) {
  log::install_logger();
  log::install_file(nullptr);
  ::testing::internal::CaptureStderr();
  log::warn(log::kLib, "no file yet");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WARN] no file yet\n");
}

TEST(LogLine, BelowInfoTheMaximumLevelDropsInfo) {
  LogCapture capture;
  // The bound is inclusive: a warning still passes at kWarn, an info line does not.
  log::set_max_level(log::Level::kWarn);
  log::info(log::kLib, "dropped");
  log::warn(log::kLib, "kept");
  EXPECT_EQ(capture.text().find("dropped"), std::string::npos);
  EXPECT_NE(capture.text().find("kept"), std::string::npos);
}

TEST(LogRotation, RotatesOnlyAboveTwoMillionBytes) {
  struct Case {
    std::size_t size;
    bool rotated;
  } cases[] = {{2'000'000, false}, {2'000'001, true}};
  for (const Case& c : cases) {
    TempDir dir;
    // The line logged below holds no 'x', so an 'x' found later can only be old content.
    testing::write_file(dir / "tovrel.log", std::string(c.size, 'x'));
    // An older generation is already in place, so a rotation has to replace it and not append to
    // it.
    testing::write_file(dir / "tovrel.old.log", "older generation");
    log::install_logger();
    log::open_log_file(dir.path());
    log::info(log::kLib, "Tovrel 0.1.33 started");
    // Detaches the file from the logger before it is read back and before the temporary folder
    // goes out of scope.
    log::install_file(nullptr);

    const std::string current = testing::read_file(dir / "tovrel.log");
    const std::string old = testing::read_file(dir / "tovrel.old.log");
    if (c.rotated) {
      EXPECT_EQ(old.size(), c.size) << c.size;
      EXPECT_EQ(current.find('x'), std::string::npos) << c.size;
    } else {
      EXPECT_EQ(old, "older generation") << c.size;
      EXPECT_EQ(current.substr(0, c.size), std::string(c.size, 'x')) << c.size;
    }
    EXPECT_NE(current.find("[INFO] Tovrel 0.1.33 started\n"), std::string::npos) << c.size;
  }
}

TEST(LogRotation, MissingFolderLeavesStandardErrorOnly) {
  TempDir dir;
  log::install_logger();
  // Opened before the capture starts, so anything this call might print itself stays out of the
  // compared text.
  log::open_log_file(dir / "missing");
  ::testing::internal::CaptureStderr();
  log::warn(log::kLib, "still logged");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WARN] still logged\n");
}

TEST(LocalTime, FormatsMillisecondsWithThreeDigits) {
  using namespace std::chrono;
  // 42 ms must be padded to .042. Date and hour are matched by shape only, since they depend on
  // the machine's time zone.
  auto t = system_clock::time_point(seconds(1'700'000'000) + milliseconds(42));
  const std::string s = log::format_local_time(t);
  EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.042)"))) << s;
}

}  // namespace
}  // namespace tovrel
