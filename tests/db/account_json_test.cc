/*
 * Checks that account JSON is read with strict types and written with its keys in a fixed order. A
 * table of bad inputs goes through account_from_json_text in one parameterized test, which looks
 * for a fragment of the expected error text. The other Account tests read valid objects and
 * arrays, and one writes an account, dumps it and reads it back. The last test covers
 * parse_json_strict on its own, for keys repeated within one object.
 */
#include "db/account_json.h"
#include "lib/json_strict.h"

#include <gtest/gtest.h>

namespace tovrel::db {
namespace {

struct Reject {
  const char* name;
  const char* json;
  // A fragment searched for within the full error text, so the reader may put more words around
  // it.
  const char* error;
};

// Ports are refused above 65535 and below 0, and 993.0 is refused although it is a whole number.
// The id 9223372036854775808 is one past the largest signed 64-bit value. In array_too_long the
// first 23 elements have the right types, so the extra 24th is the sole reason to refuse it.
const Reject kRejects[] = {
    {"string_null", R"({"sig": null})", "invalid type: null, expected a string"},
    {"port_too_large", R"({"imapPort": 70000})", "invalid value: integer `70000`, expected u16"},
    {"port_negative", R"({"smtpPort": -1})", "invalid value: integer `-1`, expected u16"},
    {"port_fraction", R"({"imapPort": 993.0})", "invalid type: floating point `993.0`, expected u16"},
    {"id_exponent", R"({"id": 1e3})", "invalid type: floating point `1000.0`, expected i64"},
    {"id_fraction", R"({"id": 1.5})", "invalid type: floating point `1.5`, expected i64"},
    {"id_too_large", R"({"id": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
    {"sort_as_text", R"({"sort": "1"})", "invalid type: string \"1\", expected i64"},
    {"flag_as_number", R"({"adapt": 1})", "invalid type: integer `1`, expected a boolean"},
    {"text_as_number", R"({"email": 5})", "invalid type: integer `5`, expected a string"},
    {"not_an_object", R"("Work")", "invalid type: string \"Work\", expected struct Account"},
    {"null_value", "null", "invalid type: null, expected struct Account"},
    {"array_too_long",
     "[0,\"\",\"\",\"\",\"\",\"\",false,\"\",\"\",0,\"\",\"\",0,\"\",\"\",false,\"\",\"\",\"\",\"\",0,\"\",\"\",1]",
     "invalid length 24, expected struct Account with 23 elements"},
    {"array_element_type", R"([7, 8])", "invalid type: integer `8`, expected a string"},
    {"duplicate_key", R"({"id": 1, "name": "a", "id": 2})", "duplicate field `id`"},
    {"broken_json", R"({"id": )", "parse error"},
};

class AccountJsonRejects : public ::testing::TestWithParam<Reject> {};

TEST_P(AccountJsonRejects, WithAClearText) {
  auto r = account_from_json_text(GetParam().json);
  ASSERT_FALSE(r) << GetParam().json;
  EXPECT_NE(error_text(r.error()).find(GetParam().error), std::string::npos) << error_text(r.error());
}

INSTANTIATE_TEST_SUITE_P(Accounts, AccountJsonRejects, ::testing::ValuesIn(kRejects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccountJson, AnEmptyObjectGivesTheReaderDefaults) {
  auto a = account_from_json(nlohmann::json::object());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, Account{});
  // Pinned apart from the comparison above, which would still hold if the default values in
  // Account itself changed.
  EXPECT_EQ(a->imap_port, 0);
  EXPECT_FALSE(a->append_sent);
}

TEST(AccountJson, UnknownAndSnakeCaseKeysAreSkipped) {
  auto a = account_from_json_text(
      R"({"display_name": "Ann", "DisplayName": "Ann", "extra": {"x": [1, null]}, "name": "W"})");
  ASSERT_TRUE(a) << error_text(a.error());
  // Had either misspelt key been taken for displayName, this would be "Ann".
  EXPECT_EQ(a->display_name, "");
  EXPECT_EQ(a->name, "W");
}

TEST(AccountJson, AShortArrayFillsFieldsInOrder) {
  auto a = account_from_json(nlohmann::json::parse(R"([7, "Work"])"));
  ASSERT_TRUE(a) << error_text(a.error());
  // Elements map to fields by position, 7 to id and "Work" to name; the 21 fields after them keep
  // their defaults.
  Account want;
  want.id = 7;
  want.name = "Work";
  EXPECT_EQ(*a, want);
}

TEST(AccountJson, WritesTheTwentyThreeKeysInOrderAndReadsThemBack) {
  Account a;
  a.id = 3;
  // The umlaut and the quotes must survive both the escaping in dump and the parse.
  a.name = "Wörk \"quoted\"";
  a.display_name = "Ann";
  a.email = "ann@example.org";
  a.color = "#3b82f6";
  a.adapt = true;
  a.imap_port = 65535;
  a.smtp_port = 465;
  a.append_sent = true;
  a.sort = -2;
  a.auth = "microsoft";
  a.aliases = "a@example.org, b@example.org";
  const auto j = account_to_json(a);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // A plain nlohmann::json sorts object keys by name, which would put adapt first, so
  // account_to_json has to return a type that keeps insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id",         "name",         "displayName", "email",      "color",         "sig",
                      "adapt",      "provider",     "imapHost",    "imapPort",   "imapSecurity",  "smtpHost",
                      "smtpPort",   "smtpSecurity", "username",    "appendSent", "archiveFolder", "junkFolder",
                      "sentFolder", "draftsFolder", "sort",        "auth",       "aliases"}));
  auto back = account_from_json_text(j.dump());
  ASSERT_TRUE(back) << error_text(back.error());
  EXPECT_EQ(*back, a);
}

TEST(StrictJson, DuplicatesAreFoundAtAnyDepthButNotAcrossObjects) {
  EXPECT_FALSE(tovrel::parse_json_strict(R"({"a": [{"k": 1, "k": 2}]})"));
  // The key k occurs three times here, but each time in a different object, so nothing is a
  // duplicate.
  auto ok = tovrel::parse_json_strict(R"({"a": {"k": 1}, "b": {"k": 2}, "c": [[1, {"k": [3]}], 4]})");
  ASSERT_TRUE(ok) << error_text(ok.error());
  EXPECT_EQ(ok->dump(), R"({"a":{"k":1},"b":{"k":2},"c":[[1,{"k":[3]}],4]})");
}

}  // namespace
}  // namespace tovrel::db
