// The usage ping against an HTTPS stub with the test's own CA, on stores in temporary folders.
#include "usage/usage_ping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "db/settings.h"
#include "harness/https_stub.h"
#include "harness/log_capture.h"
#include "harness/manual_clock.h"
#include "harness/test_state.h"

namespace tovrel::usage {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::HttpsStub;

year_month_day ymd(int y, unsigned m, unsigned d) { return year(y) / month(m) / day(d); }

TEST(UsageDay, FormsTheDayTheIsoWeekAndTheMonth) {
  struct Case {
    year_month_day date;
    UsageDay want;
  };
  // The week label carries the ISO year, which can differ from the calendar year near New Year.
  // 2027-01-01 is a Friday, so it still belongs to 2026-W53 while its month is already 2027-01;
  // 2024-12-30 is a Monday and opens 2025-W01 while its month is still 2024-12.
  for (const auto& c : std::vector<Case>{
           {ymd(2026, 12, 26), {"2026-12-26", "2026-W52", "2026-12"}},
           {ymd(2026, 12, 31), {"2026-12-31", "2026-W53", "2026-12"}},
           {ymd(2027, 1, 1), {"2027-01-01", "2026-W53", "2027-01"}},
           {ymd(2027, 1, 3), {"2027-01-03", "2026-W53", "2027-01"}},
           {ymd(2027, 1, 4), {"2027-01-04", "2027-W01", "2027-01"}},
           {ymd(2024, 12, 30), {"2024-12-30", "2025-W01", "2024-12"}},
           {ymd(2027, 3, 8), {"2027-03-08", "2027-W10", "2027-03"}},
       }) {
    EXPECT_EQ(usage_day(c.date), c.want) << c.want.day;
  }
}

class UsagePing : public ::testing::Test {
 protected:
  // Declaration order matters: the trust file and the stub are both built from this CA, so it has
  // to be constructed before them and destroyed after them.
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  HttpsStub stub{ca};
  testing::TestState t;

  // A failed ASSERT here leaves only this helper; the calling test records the failure and carries
  // on.
  void store(const char* key, const char* value) {
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::set_setting(g.conn(), key, value));
  }
  std::string stored() { return t.value("SELECT value FROM settings WHERE key='usage_ping'"); }
  Result<void> pass(year_month_day today) { return usage_ping_pass(*t.state->db, stub.url(""), today); }
};

// What is sent on a day after the stored marks, and what is stored after it was accepted.
TEST_F(UsagePing, SendsTheMarksOfTheDayAgainstTheLastAcceptedPing) {
  struct Case {
    const char* name;
    const char* last;  // nullptr: nothing stored
    year_month_day today;
    const char* body;  // nullptr: nothing sent
  };
  // Each flag compares one mark of today with the stored one. From Sunday 2027-03-07 to Monday
  // 2027-03-08 the week goes from W09 to W10 but the month stays 2027-03, hence w true and m
  // false. A record that cannot be used counts as none, so all three marks and n are true again.
  const Case cases[] = {
      {"first_ever", nullptr, ymd(2026, 12, 26), R"({"v":"0.1.33","p":"linux","d":true,"w":true,"m":true,"n":true})"},
      {"same_day", R"({"day":"2026-12-26","week":"2026-W52","month":"2026-12"})", ymd(2026, 12, 26), nullptr},
      {"monday_after_sunday", R"({"day":"2027-03-07","week":"2027-W09","month":"2027-03"})", ymd(2027, 3, 8),
       R"({"v":"0.1.33","p":"linux","d":true,"w":true,"m":false,"n":false})"},
      {"monday_in_a_new_month", R"({"day":"2027-02-28","week":"2027-W08","month":"2027-02"})", ymd(2027, 3, 1),
       R"({"v":"0.1.33","p":"linux","d":true,"w":true,"m":true,"n":false})"},
      {"new_year_in_one_iso_week", R"({"day":"2026-12-31","week":"2026-W53","month":"2026-12"})", ymd(2027, 1, 1),
       R"({"v":"0.1.33","p":"linux","d":true,"w":false,"m":true,"n":false})"},
      {"next_day_same_week", R"(["2027-01-05","2027-W01","2027-01"])", ymd(2027, 1, 6),
       R"({"v":"0.1.33","p":"linux","d":true,"w":false,"m":false,"n":false})"},
      {"unreadable_record", "not json", ymd(2027, 1, 6),
       R"({"v":"0.1.33","p":"linux","d":true,"w":true,"m":true,"n":true})"},
      {"record_missing_a_member", R"({"day":"2027-01-05","week":"2027-W01"})", ymd(2027, 1, 6),
       R"({"v":"0.1.33","p":"linux","d":true,"w":true,"m":true,"n":true})"},
  };
  for (const Case& c : cases) {
    // A new store for each case keeps the marks saved by one case from deciding the next. The stub
    // is shared, so requests are counted as a difference.
    testing::TestState fresh;
    // ASSERT macros return void and cannot be used in a lambda that returns a result, so the
    // checks inside are EXPECTs. The lock guard ends with its block, before the pass is given the
    // database.
    auto r = [&] {
      if (c.last != nullptr) {
        auto g = db::lock_db(*fresh.state->db);
        EXPECT_TRUE(db::set_setting(g.conn(), "usage_ping", c.last));
      }
      const std::size_t before = stub.request_count();
      auto result = usage_ping_pass(*fresh.state->db, stub.url(""), c.today);
      EXPECT_EQ(stub.request_count() - before, c.body != nullptr ? 1u : 0u) << c.name;
      return result;
    }();
    // A pass that has nothing to send is a success too, so this holds for the same-day case as
    // well.
    ASSERT_TRUE(r) << c.name << ": " << error_text(r.error());
    if (c.body == nullptr) continue;
    const auto sent = stub.requests().back();
    EXPECT_EQ(sent.method, "POST") << c.name;
    EXPECT_EQ(sent.path, "/v1/ping") << c.name;
    EXPECT_EQ(sent.content_type, "application/json") << c.name;
    // The body is compared as text, so member order and spacing are part of what is checked.
    EXPECT_EQ(sent.body, c.body) << c.name;
    const UsageDay day = usage_day(c.today);
    EXPECT_EQ(fresh.value("SELECT value FROM settings WHERE key='usage_ping'"),
              R"({"day":")" + day.day + R"(","week":")" + day.week + R"(","month":")" + day.month + R"("})")
        << c.name;
  }
}

TEST_F(UsagePing, StatsSwitchedOffSendsNothingWhateverIsStored) {
  for (const char* last : {"", R"({"day":"2020-01-01","week":"2020-W01","month":"2020-01"})"}) {
    testing::TestState fresh;
    {
      auto g = db::lock_db(*fresh.state->db);
      ASSERT_TRUE(db::set_setting(g.conn(), "prefs", R"({"stats":false,"theme":"dark"})"));
      if (*last != '\0') ASSERT_TRUE(db::set_setting(g.conn(), "usage_ping", last));
    }
    ASSERT_TRUE(usage_ping_pass(*fresh.state->db, stub.url(""), ymd(2027, 1, 6)));
  }
  // The stub outlives both rounds of the loop, so one check after it covers them both. The 2020
  // record alone would have made a ping due.
  EXPECT_EQ(stub.request_count(), 0u);
  // Only the JSON value false switches it off.
  store("prefs", R"({"stats":"false"})");
  ASSERT_TRUE(pass(ymd(2027, 1, 6)));
  EXPECT_EQ(stub.request_count(), 1u);
}

TEST_F(UsagePing, AnAnswerOutside2xxStoresNothingAndTheNextPassTriesAgain) {
  stub.answer({.status = 500, .body = "down"});
  // An HTTP error status is not an error of the pass: it returns success and just leaves the marks
  // unsaved, which keeps the ping due.
  ASSERT_TRUE(pass(ymd(2027, 1, 6)));
  ASSERT_TRUE(pass(ymd(2027, 1, 6)));
  EXPECT_EQ(stub.request_count(), 2u);
  EXPECT_EQ(stored(), "");
  stub.answer({.status = 204, .body = ""});
  ASSERT_TRUE(pass(ymd(2027, 1, 6)));
  EXPECT_EQ(stored(), R"({"day":"2027-01-06","week":"2027-W01","month":"2027-01"})");
  ASSERT_TRUE(pass(ymd(2027, 1, 6)));
  // Two requests were answered with 500 and one with 204; the fourth pass finds today's marks
  // stored and sends nothing.
  EXPECT_EQ(stub.request_count(), 3u);
}

TEST_F(UsagePing, AnEndpointThatCannotBeReachedIsThePassesError) {
  // The stub is destroyed when the lambda returns, so the URL that is left points to a port where
  // it no longer listens.
  const std::string closed = [] {
    testing::TestCa other;
    HttpsStub gone(other);
    return gone.url("");
  }();
  auto r = usage_ping_pass(*t.state->db, closed, ymd(2027, 1, 6));
  ASSERT_FALSE(r);
  EXPECT_EQ(stored(), "");
}

TEST_F(UsagePing, AServerWithAnotherCertificateIsRefused) {
  testing::TestCa stranger;
  HttpsStub impostor(stranger);
  ASSERT_FALSE(usage_ping_pass(*t.state->db, impostor.url(""), ymd(2027, 1, 6)));
  // The TLS handshake fails before any HTTP request is sent, so the stub has nothing to count.
  EXPECT_EQ(impostor.request_count(), 0u);
}

// The loop waits 90 seconds, then passes once an hour; the calendar follows the local clock.
TEST_F(UsagePing, TheLoopPingsOnceADayAndAgainAfterMidnight) {
  // The loop takes its date from local time, so the zone is fixed to put midnight between the
  // second and third pass; tzset makes the C library read the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  auto clock = std::make_shared<testing::ManualClock>(sys_days(ymd(2026, 12, 31)) + hours(22) + minutes(30),
                                                      /*waits_allowed=*/3);
  usage_ping_loop(t.state->db, stub.url(""), clock, {});
  // Three waits are granted, each followed by a pass. The fourth is recorded but refused, which
  // ends the loop and lets the call return.
  const std::vector<milliseconds> want{seconds(90), seconds(3600), seconds(3600), seconds(3600)};
  EXPECT_EQ(clock->waits(), want);
  // Passes at 22:31:30 and 23:31:30 on 31 December, and at 00:31:30 on 1 January.
  const auto sent = stub.requests();
  // Three passes give two pings, because the one at 23:31:30 falls on a day already accepted.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[0].body)["n"], true);
  // 31 December and 1 January share 2026-W53, so only the day and the month are new.
  EXPECT_EQ(sent[1].body, R"({"v":"0.1.33","p":"linux","d":true,"w":false,"m":true,"n":false})");
}

TEST_F(UsagePing, TheLoopLogsAFailedPassAndAnEmptyEndpointNeverSends) {
  testing::LogCapture log;
  // One granted wait means exactly one pass. The store is empty, so a ping is due whatever the
  // real date is.
  auto clock = std::make_shared<testing::ManualClock>(system_clock::now(), /*waits_allowed=*/1);
  usage_ping_loop(t.state->db, "https://127.0.0.1:1", clock, {});
  EXPECT_NE(log.text().find("[INFO] usage ping: "), std::string::npos) << log.text();

  auto idle = std::make_shared<testing::ManualClock>(system_clock::now(), /*waits_allowed=*/5);
  usage_ping_loop(t.state->db, "", idle, {});
  // Five waits were available and none was asked for, so the loop returned before its first wait.
  EXPECT_TRUE(idle->waits().empty());
}

}  // namespace
}  // namespace tovrel::usage
