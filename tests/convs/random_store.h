// A seeded store of many small conversations written through the program's own message
// storage (with the summary triggers on): three accounts, roles, flags and attachments
// drawn at random, dates from a short list so that many conversations tie, and snoozes
// (running and ended) and wake-ups in thread_state. For comparing the optimised views and
// both summary sources with reading everything.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "app/app_state.h"
#include "db/accounts.h"
#include "db/messages.h"

namespace tovrel::testing {

inline void fill_random_store(AppState& state, unsigned seed, int threads, std::int64_t now) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* roles[] = {"inbox", "inbox", "archive", "archive", "sent", "junk", "trash", "other"};
  const char* folders[] = {"INBOX", "INBOX", "Archive", "Archive", "Sent", "Junk", "Trash", "Label"};
  auto g = db::lock_db(*state.db);
  for (int a = 1; a <= 3; ++a) {
    db::Account account;
    account.name = fmt::format("Acc{}", a);
    account.email = fmt::format("me{}@example.org", a);
    auto id = db::save_account_row(g.conn(), account);
    ASSERT_TRUE(id) << error_text(id.error());
  }
  auto r = db::in_transaction(g.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
    std::int64_t uid = 0;
    for (int t = 0; t < threads; ++t) {
      const std::int64_t account = 1 + pick(3);
      const int messages = 1 + pick(4);
      for (int k = 0; k < messages; ++k) {
        const int role = pick(8);
        ParsedMessage m;
        m.message_id = fmt::format("t{}m{}@r", t, k);
        if (k > 0) m.refs = {fmt::format("t{}m0@r", t)};
        // Own messages (from the account itself) do not mark a conversation archived.
        m.from_email = pick(4) == 0 ? fmt::format("me{}@example.org", account) : fmt::format("p{}@x", pick(20));
        m.subject = fmt::format("thread {} word{}", t, pick(5));
        m.text = fmt::format("body of t{} m{} common", t, k);
        m.date = 1700000000 + 3600 * pick(12);
        if (pick(6) == 0) m.attachments = {AttMeta{0, "a.bin", 3, "application/octet-stream"}};
        db::MessageCopy copy{.account_id = account,
                             .folder = folders[role],
                             .role = roles[role],
                             .uid = ++uid,
                             .seen = pick(2) == 0,
                             .flagged = pick(7) == 0};
        TOVREL_TRY(db::store_message(g.conn(), copy, m));
      }
      if (pick(10) == 0) {
        const std::int64_t until = pick(2) == 0 ? now + 86400 : now - 60;
        TOVREL_TRY(g->exec(fmt::format(
            "INSERT OR REPLACE INTO thread_state(account_id, thread_id, snooze_until, snooze_label, bumped_at) "
            "SELECT account_id, thread_id, {}, 'later', {} FROM messages WHERE message_id='t{}m0@r'",
            until, pick(2) == 0 ? 1700000000 + 3600 * pick(14) : 0, t)));
      }
    }
    return {};
  });
  ASSERT_TRUE(r) << error_text(r.error());
}

}  // namespace tovrel::testing
