/*
 * Checks how preferences and the image allow list are kept as JSON text in the settings table.
 * Each test builds its own TestState, writes through set_prefs or allow_images, and then reads the
 * raw row by SQL, the answer of get_prefs, or both. That keeps what is stored apart from what is
 * filled in on reading.
 */
#include <gtest/gtest.h>

#include "commands/allow_images.h"
#include "commands/get_prefs.h"
#include "commands/set_prefs.h"
#include "harness/test_state.h"

namespace tovrel::commands {
namespace {

using tovrel::testing::TestState;

TEST(SetPrefs, StoresTheRecordAsSentAndGetPrefsAddsDefaults) {
  TestState t;
  auto prefs = nlohmann::json::parse(R"({"theme": "dark", "undo": 5, "tray": false, "extra": [1, 2]})");
  auto r = set_prefs(t.db(), prefs);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_TRUE(r->is_null());
  // The stored text has its keys sorted and holds no defaults. keep and stats appear only in the
  // answer of get_prefs, where the stored tray of false wins over the default of true.
  EXPECT_EQ(t.value("SELECT value FROM settings WHERE key='prefs'"),
            R"({"extra":[1,2],"theme":"dark","tray":false,"undo":5})");
  EXPECT_EQ(get_prefs(t.reader()).dump(),
            R"({"extra":[1,2],"keep":"all","stats":true,"theme":"dark","tray":false,"undo":5})");
}

TEST(SetPrefs, AValueThatIsNotAnObjectIsStoredAndReadsAsDefaults) {
  TestState t;
  ASSERT_TRUE(set_prefs(t.db(), nlohmann::json::array({1, "x"})));
  EXPECT_EQ(t.value("SELECT value FROM settings WHERE key='prefs'"), R"([1,"x"])");
  EXPECT_EQ(get_prefs(t.reader()).dump(), R"({"keep":"all","stats":true,"tray":true})");
}

TEST(SetPrefs, AStoreThatRefusesTheWriteAnswersItsErrorAndKeepsTheOldValue) {
  TestState t;
  ASSERT_TRUE(set_prefs(t.db(), {{"theme", "light"}}));
  // The trigger fires on UPDATE only, so the second write has to change the existing row in place
  // to meet it.
  t.exec("CREATE TRIGGER no_prefs BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  auto r = set_prefs(t.db(), {{"theme", "dark"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "disk says no");
  EXPECT_EQ(get_prefs(t.reader())["theme"], "light");
}

TEST(AllowImages, KeepsOneLowerCaseEntryPerSender) {
  TestState t;
  ASSERT_TRUE(allow_images(t.db(), "Ann.Lee@Example.ORG"));
  ASSERT_TRUE(allow_images(t.db(), "ann.lee@example.org"));
  // Lower-casing goes beyond ASCII and heeds position: the capital sigma that ends the word
  // becomes the final form U+03C2.
  ASSERT_TRUE(allow_images(t.db(), "ΟΔΟΣ@example.gr"));
  EXPECT_EQ(t.value("SELECT value FROM settings WHERE key='img_allow'"),
            "[\"ann.lee@example.org\",\"\u03bf\u03b4\u03bf\u03c2@example.gr\"]");
}

TEST(AllowImages, ABrokenListIsReplacedByTheNewAddress) {
  TestState t;
  t.exec(R"(INSERT INTO settings(key, value) VALUES('img_allow', '["a@example.org", 7]'))");
  ASSERT_TRUE(allow_images(t.db(), "B@example.org"));
  EXPECT_EQ(t.value("SELECT value FROM settings WHERE key='img_allow'"), R"(["b@example.org"])");
}

}  // namespace
}  // namespace tovrel::commands
