/*
 * Sends at most one successful usage ping per local calendar day, unless the preference switches
 * it off. The marks of the last accepted ping (day, ISO week, month) are kept as JSON in the
 * settings, and comparing them with today's decides both whether to send and what the flags say. A
 * background loop repeats the pass every hour, so a new day or an earlier failure is picked up
 * without any separate retry logic.
 */
#include "usage/usage_ping.h"

#include <fmt/format.h>

#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "lib/log.h"
#include "lib/version.h"
#include "net/https.h"

namespace tovrel::usage {
namespace {

using namespace std::chrono;
using nlohmann::ordered_json;

constexpr std::string_view kTarget = "tovrel_lib::usage";
constexpr std::string_view kSetting = "usage_ping";
constexpr std::string_view kPlatform = "linux";
constexpr auto kFirstWait = seconds(90);
constexpr auto kPassInterval = seconds(3600);
constexpr auto kRequestLimit = seconds(15);

// The stored marks; none unless the text is an object (or an array) of the three texts.
std::optional<UsageDay> parse_last(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value that is neither object nor array,
  // so it ends as no marks.
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  const char* keys[] = {"day", "week", "month"};
  std::string values[3];
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json* v = nullptr;
    if (doc.is_object() && doc.contains(keys[i])) v = &doc[keys[i]];
    // In the array form the position decides: day, week, month.
    if (doc.is_array() && doc.size() == 3) v = &doc[static_cast<std::size_t>(i)];
    if (v == nullptr || !v->is_string()) return std::nullopt;
    values[i] = v->get<std::string>();
  }
  return UsageDay{values[0], values[1], values[2]};
}

}  // namespace

UsageDay usage_day(year_month_day date) {
  // ISO 8601: a week belongs to the year of its Thursday.
  const sys_days day(date);
  // Moving to the Thursday of the same week settles the year. For Friday 2027-01-01 the weekday is
  // 5, so the Thursday is 2026-12-31; it lies 364 days after 1 January 2026, and 364 / 7 + 1 gives
  // "2026-W53", while the month is "2027-01".
  const unsigned iso_weekday = weekday(day).iso_encoding();  // Monday 1 … Sunday 7
  const sys_days thursday = day + days(4 - static_cast<int>(iso_weekday));
  const year iso_year = year_month_day(thursday).year();
  const auto week = (thursday - sys_days(iso_year / January / 1)).count() / 7 + 1;
  const int y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  return {fmt::format("{:04}-{:02}-{:02}", y, m, static_cast<unsigned>(date.day())),
          fmt::format("{:04}-W{:02}", static_cast<int>(iso_year), week), fmt::format("{:04}-{:02}", y, m)};
}

// Uses the time zone of the system, so the day changes at the user's midnight and not at midnight
// UTC. `tm_year` counts from 1900 and `tm_mon` from 0.
year_month_day local_date(system_clock::time_point t) {
  const std::time_t secs = system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return year(tm.tm_year + 1900) / month(static_cast<unsigned>(tm.tm_mon + 1)) / day(static_cast<unsigned>(tm.tm_mday));
}

Result<void> usage_ping_pass(db::DbHandle& db, const std::string& endpoint, year_month_day today) {
  nlohmann::json prefs;
  std::optional<UsageDay> last;
  {
    // The guard ends with this block, so the database is not locked during the request, which may
    // take up to 15 seconds.
    auto guard = db::lock_db(db);
    prefs = db::load_stored_prefs(guard.conn());
    last = parse_last(db::get_setting(guard.conn(), kSetting));
  }
  if (db::pref_switched_off(prefs, "stats")) return {};
  const UsageDay now = usage_day(today);
  if (last && last->day == now.day) return {};  // today's ping is done

  // With stored marks of 2026-03-31 and today 2026-04-01, both days lie in 2026-W14, so "w" is
  // false, "m" is true and "n" is false. Without readable marks all three are true.
  const ordered_json ping{{"v", kVersion},
                          {"p", kPlatform},
                          {"d", true},
                          {"w", !last || last->week != now.week},
                          {"m", !last || last->month != now.month},
                          {"n", !last}};
  auto answer = TOVREL_TRY(net::https_request({.url = endpoint + "/v1/ping",
                                               .post = true,
                                               .body = ping.dump(),
                                               .headers = {"Content-Type: application/json"},
                                               .connect_limit = kRequestLimit,
                                               .total_limit = kRequestLimit}));
  if (answer.status < 200 || answer.status > 299) return {};  // tried again at the next pass

  // Saved only after a 2xx answer. Marks written earlier would make a failed ping count as sent
  // and lose the week and month flags it carried.
  const ordered_json stored{{"day", now.day}, {"week", now.week}, {"month", now.month}};
  auto guard = db::lock_db(db);
  return db::set_setting(guard.conn(), kSetting, stored.dump());
}

void usage_ping_loop(std::shared_ptr<db::DbHandle> db, std::string endpoint, std::shared_ptr<TaskClock> clock,
                     std::stop_token stop) {
  if (endpoint.empty()) return;
  if (!clock->sleep_for(stop, kFirstWait)) return;
  do {
    // The date is taken anew for each pass, and an error is only logged, so one failure does not
    // end the loop.
    if (auto r = usage_ping_pass(*db, endpoint, local_date(clock->wall_now())); !r)
      log::info(kTarget, "usage ping: {}", error_text(r.error()));
  } while (clock->sleep_for(stop, kPassInterval));
}

}  // namespace tovrel::usage
