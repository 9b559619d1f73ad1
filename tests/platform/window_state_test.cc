/*
 * Checks how window placements are kept in a JSON file, one entry for each window name. Saving one
 * window must leave the others in place, and loading gives back a map by name. Bad input on
 * loading shows as missing entries and a failed save as a log line, so the tests look at the map
 * and the log. Each test works in its own temporary folder.
 */
#include "platform/window_state.h"

#include <gtest/gtest.h>

#include "harness/log_capture.h"
#include "harness/temp_dir.h"

namespace tovrel::platform {
namespace {

using tovrel::testing::TempDir;

TEST(WindowState, SavesAndLoadsEachWindow) {
  TempDir dir;
  const auto file = dir / ".window-state.json";
  const WindowPlacement main{.width = 900, .height = 700, .x = 40, .y = 30, .maximized = true};
  // Leaves position and maximized unset, so the round trip also covers absent values.
  const WindowPlacement other{.width = 300, .height = 200};
  save_window_state(file, "main", main);
  save_window_state(file, "other", other);
  auto states = load_window_states(file);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states["main"], main);
  EXPECT_EQ(states["other"], other);
  // A save must not leave a .tmp file beside the real one.
  EXPECT_FALSE(std::filesystem::exists(dir / ".window-state.json.tmp"));
}

TEST(WindowState, APlacementThatCannotBeSavedIsLoggedAndLeavesNothing) {
  TempDir dir;
  // A plain file in the folder's place makes the save fail whatever rights the user running the
  // test has.
  testing::write_file(dir / "data", "a file where the data folder should be");
  testing::LogCapture log;
  save_window_state(dir / "data" / ".window-state.json", "main", {.width = 900, .height = 700});
  EXPECT_NE(log.text().find("the window placement was not saved: could not write "), std::string::npos) << log.text();
  EXPECT_EQ(testing::read_file(dir / "data"), "a file where the data folder should be");
}

TEST(WindowState, UnusableFilesAndEntriesAreIgnored) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"not_json", "{{{"},
      {"not_an_object", "[1,2]"},
      {"no_size", R"({"main": {"x": 1, "y": 2}})"},
      {"zero_size", R"({"main": {"width": 0, "height": 10}})"},
      {"wrong_types", R"({"main": {"width": "900", "height": 700}})"},
      {"absurd_size", R"({"main": {"width": 90000000000, "height": 700}})"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_file(dir / "s.json", c.content);
    EXPECT_TRUE(load_window_states(dir / "s.json").empty()) << c.name;
  }
  TempDir dir;
  EXPECT_TRUE(load_window_states(dir / "missing.json").empty());
}

TEST(WindowState, HalfAPositionIsNoPosition) {
  TempDir dir;
  testing::write_file(dir / "s.json", R"({"main": {"width": 800, "height": 600, "x": 5}})");
  auto states = load_window_states(dir / "s.json");
  // The entry itself survives with its size; only the lone x of 5 is dropped, as a position needs
  // both values.
  ASSERT_EQ(states.count("main"), 1u);
  EXPECT_FALSE(states["main"].x.has_value());
  EXPECT_FALSE(states["main"].y.has_value());
}

}  // namespace
}  // namespace tovrel::platform
