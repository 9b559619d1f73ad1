// The usage ping: once a local day, while the preference `stats` is not false, the program
// tells the usage endpoint that it runs, with its version, the platform and four marks (first
// ping of the day, of the ISO week, of the month, ever). Nothing identifies the user, the
// machine or the mail.
//
//   POST {endpoint}/v1/ping   Content-Type: application/json
//   {"v":"0.1.33","p":"linux","d":true,"w":false,"m":true,"n":false}
//
// The calendar marks of the last ping the endpoint accepted (2xx) are kept in the setting
// `usage_ping` as {"day":"2026-12-26","week":"2026-W52","month":"2026-12"}; they are written
// only after an accepted ping, so a day whose ping failed is tried again at the next pass.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "db/handle.h"
#include "lib/error.h"
#include "lib/task_clock.h"

namespace tovrel::usage {

// A local day's marks: "%Y-%m-%d", the ISO 8601 week "%G-W%V", and "%Y-%m".
struct UsageDay {
  std::string day, week, month;
  bool operator==(const UsageDay&) const = default;
};
UsageDay usage_day(std::chrono::year_month_day date);

// The local date of a wall-clock time in the machine's time zone.
std::chrono::year_month_day local_date(std::chrono::system_clock::time_point t);

// One pass on the local date `today`: reads the preferences and the last marks under the
// write lock, and when `stats` is not false and no ping was accepted today, sends one (15
// seconds at most) to `endpoint` + "/v1/ping". A failure to send, or to store the marks after
// a 2xx answer, is the pass's error; an answer outside 2xx stores nothing and is no error.
Result<void> usage_ping_pass(db::DbHandle& db, const std::string& endpoint, std::chrono::year_month_day today);

// The task: waits 90 seconds, then runs a pass every 3,600 seconds until stopped, logging a
// failed pass at Info as "usage ping: {}". An empty endpoint sends nothing ever.
void usage_ping_loop(std::shared_ptr<db::DbHandle> db, std::string endpoint, std::shared_ptr<TaskClock> clock,
                     std::stop_token stop);

}  // namespace tovrel::usage
