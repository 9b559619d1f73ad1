// The list answer read ahead while the page loads: the first list call takes it only while it
// is the very answer that call would compute then, and every other call computes its own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "commands/list_conversations.h"
#include "convs/random_store.h"
#include "harness/test_state.h"

namespace tovrel::commands {
namespace {

constexpr std::int64_t kNow = 1700050000;

const ListRequest kInbox{"inbox", std::nullopt, "", 100};

// The answer computed at `now` with nothing read ahead, as its JSON text.
std::string fresh(db::DbHandle& reader, const ListRequest& request, std::int64_t now) {
  ListAhead none;
  auto answer = list_conversations(reader, none, request, now);
  EXPECT_TRUE(answer) << error_text(answer.error());
  return answer ? answer->text : "";
}

// An inbox conversation that no snooze holds, snoozed until `until`.
void snooze_an_inbox_conversation(testing::TestState& t, std::int64_t until) {
  t.exec(fmt::format(
      "INSERT OR REPLACE INTO thread_state(account_id, thread_id, snooze_until, snooze_label, bumped_at) "
      "SELECT s.account_id, s.thread_id, {}, 'later', 0 FROM thread_sum s WHERE s.inbox=1 AND s.junk=0 AND NOT "
      "EXISTS (SELECT 1 FROM thread_state t WHERE t.account_id=s.account_id AND t.thread_id=s.thread_id) "
      "ORDER BY s.last DESC LIMIT 1",
      until));
}

TEST(ListAhead, TheFirstCallTakesTheAnswerOnlyWhileItIsTheOneItWouldCompute) {
  struct Case {
    const char* name;
    std::function<void(testing::TestState&)> before;   // the store as the answer is read ahead
    std::function<void(testing::TestState&)> between;  // what happens after that
    std::optional<ListRequest> other_first;            // a list call with other arguments first
    ListRequest asked = kInbox;
    std::int64_t asked_at = kNow;
    bool taken = false;
  };
  const auto none = [](testing::TestState&) {};
  const Case cases[] = {
      {"nothing_in_between", none, none, std::nullopt, kInbox, kNow, true},
      {"seconds_later_without_a_snooze_ending", none, none, std::nullopt, kInbox, kNow + 30, true},
      {"the_inbox_read_in_between", none,
       [](testing::TestState& t) { t.exec("UPDATE messages SET seen=1 WHERE role='inbox'"); }, std::nullopt, kInbox,
       kNow, false},
      {"a_commit_that_changes_no_row", none, [](testing::TestState& t) { t.exec("UPDATE messages SET seen=seen"); },
       std::nullopt, kInbox, kNow, false},
      {"a_snooze_ends_in_between", [](testing::TestState& t) { snooze_an_inbox_conversation(t, kNow + 10); }, none,
       std::nullopt, kInbox, kNow + 20, false},
      {"the_clock_set_back_over_a_snooze_end", [](testing::TestState& t) { snooze_an_inbox_conversation(t, kNow - 5); },
       none, std::nullopt, kInbox, kNow - 10, false},
      {"a_snooze_ends_after_the_call", [](testing::TestState& t) { snooze_an_inbox_conversation(t, kNow + 100); }, none,
       std::nullopt, kInbox, kNow + 20, true},
      {"other_arguments", none, none, std::nullopt, {"inbox", std::nullopt, "", 50}, kNow, false},
      {"another_list_first", none, none, ListRequest{"sent", std::nullopt, "", 100}, kInbox, kNow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestState t;
    testing::fill_random_store(*t.state, 7, 300, kNow);
    c.before(t);
    // One answer read ahead to be taken, one to be answered through the command.
    ListAhead taken, answered;
    taken.compute(t.reader(), kInbox, kNow);
    answered.compute(t.reader(), kInbox, kNow);
    const std::string ahead = fresh(t.reader(), kInbox, kNow);
    c.between(t);
    if (c.other_first) {
      for (ListAhead* a : {&taken, &answered}) {
        auto g = db::lock_db_reader(t.reader());
        EXPECT_FALSE(a->take(g.conn(), *c.other_first, c.asked_at));
      }
    }

    const std::string want = fresh(t.reader(), c.asked, c.asked_at);
    {
      auto g = db::lock_db_reader(t.reader());
      auto got = taken.take(g.conn(), c.asked, c.asked_at);
      EXPECT_EQ(got.has_value(), c.taken);
      if (got) EXPECT_TRUE(got->text == want);
      // Given out once at most.
      EXPECT_FALSE(taken.take(g.conn(), c.asked, c.asked_at));
    }
    auto answer = list_conversations(t.reader(), answered, c.asked, c.asked_at);
    ASSERT_TRUE(answer) << error_text(answer.error());
    EXPECT_TRUE(answer->text == want);
    // Where the store shows something else now, the answer read ahead is not the one wanted.
    if (!c.taken && c.other_first == std::nullopt && std::string(c.name) != "a_commit_that_changes_no_row")
      EXPECT_TRUE(want != ahead);
  }
}

TEST(ListAhead, NothingIsReadAheadOnceAListCallHasCome) {
  testing::TestState t;
  testing::fill_random_store(*t.state, 3, 50, kNow);
  ListAhead ahead;
  {
    auto g = db::lock_db_reader(t.reader());
    EXPECT_FALSE(ahead.take(g.conn(), kInbox, kNow));
  }
  ahead.compute(t.reader(), kInbox, kNow);
  auto g = db::lock_db_reader(t.reader());
  EXPECT_FALSE(ahead.take(g.conn(), kInbox, kNow));
}

}  // namespace
}  // namespace tovrel::commands
