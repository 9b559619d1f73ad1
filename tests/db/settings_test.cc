/*
 * Checks the key and value settings and the two readers built on them, load_prefs and
 * load_img_allow. Reads answer with defaults or nothing when the row is missing, has the wrong
 * shape or cannot be read at all, so callers have no error to handle. Writes go through
 * set_setting, which reports its result.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

struct PrefsCase {
  const char* name;
  const char* stored;  // nullptr: no row
  const char* want;    // load_prefs as compact JSON (keys sorted)
};

// A stored value that is not a JSON object counts as absent. In an object, only missing keys are
// filled in: a null keep or a text in stats stays as stored.
const PrefsCase kPrefs[] = {
    {"fresh_store", nullptr, R"({"keep":"all","stats":true,"tray":true})"},
    {"array", "[]", R"({"keep":"all","stats":true,"tray":true})"},
    {"number", "42", R"({"keep":"all","stats":true,"tray":true})"},
    {"null", "null", R"({"keep":"all","stats":true,"tray":true})"},
    {"broken_json", "{\"theme\": ", R"({"keep":"all","stats":true,"tray":true})"},
    {"tray_false_kept", R"({"tray":false})", R"({"keep":"all","stats":true,"tray":false})"},
    {"keep_1y_kept", R"({"keep":"1y","theme":"dark"})", R"({"keep":"1y","stats":true,"theme":"dark","tray":true})"},
    {"odd_types_kept", R"({"stats":"no","keep":null})", R"({"keep":null,"stats":"no","tray":true})"},
};

// The leading :: is needed because plain testing means tovrel::testing here.
class LoadPrefs : public ::testing::TestWithParam<PrefsCase> {};

TEST_P(LoadPrefs, AddsOnlyTheMissingDefaults) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  if (GetParam().stored) ASSERT_TRUE(set_setting(s.conn, "prefs", GetParam().stored));
  EXPECT_EQ(load_prefs(s.conn).dump(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Settings, LoadPrefs, ::testing::ValuesIn(kPrefs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, SetReplacesAndGetReads) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  EXPECT_FALSE(get_setting(s.conn, "usage_ping").has_value());
  ASSERT_TRUE(set_setting(s.conn, "usage_ping", "1"));
  ASSERT_TRUE(set_setting(s.conn, "usage_ping", "2"));
  EXPECT_EQ(get_setting(s.conn, "usage_ping"), "2");
  // The second write replaces the row under its key and does not add another.
  EXPECT_EQ(s.rows("SELECT count(*) FROM settings"), "1");
}

TEST(Settings, ReadsNeverFail) {
  TempStore s;  // no schema at all: the read fails inside and answers none
  EXPECT_FALSE(get_setting(s.conn, "prefs").has_value());
  EXPECT_EQ(load_prefs(s.conn).dump(), R"({"keep":"all","stats":true,"tray":true})");
  EXPECT_TRUE(load_img_allow(s.conn).empty());
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec("INSERT INTO settings(key, value) VALUES('prefs', x'7b7d')");  // a blob, not a text value
  EXPECT_FALSE(get_setting(s.conn, "prefs").has_value());
}

// The list is taken whole or not at all: the single number 3 also discards the valid address
// before it.
TEST(Settings, ImageAllowListReadsOnlyArraysOfTexts) {
  struct Case {
    const char* stored;
    std::set<std::string> want;
  } cases[] = {
      {R"(["a@example.org","b@example.org"])", {"a@example.org", "b@example.org"}},
      {R"(["a@example.org", 3])", {}},
      {R"({"a": 1})", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    TempStore s;
    ASSERT_TRUE(prepare_schema(s.conn));
    ASSERT_TRUE(set_setting(s.conn, "img_allow", c.stored));
    EXPECT_EQ(load_img_allow(s.conn), c.want) << c.stored;
  }
}

}  // namespace
}  // namespace tovrel::db
