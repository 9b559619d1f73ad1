// The close decision on a real store, and the tray menu's items on the shared state.
#include <gtest/gtest.h>

#include <future>

#include "db/settings.h"
#include "harness/log_capture.h"
#include "harness/test_state.h"
#include "tray/close_to_tray.h"
#include "tray/refresh.h"
#include "tray/tray.h"

namespace tovrel::tray {
namespace {

TEST(CloseToTray, OnlyTrayFalseOrNoTrayHostLetsTheWindowClose) {
  struct Case {
    const char* prefs;  // nullptr: none stored
    bool host;
    CloseAction want;
  };
  // With a tray host, only the JSON boolean false under "tray" closes the window. The string
  // "false", the number 0, unreadable text and a list all count as no choice and hide it. Without
  // a host the preference is not decisive: even "tray":true closes.
  for (const auto& c : std::vector<Case>{
           {nullptr, true, CloseAction::kHide},
           {R"({"tray":false})", true, CloseAction::kClose},
           {R"({"tray":true})", true, CloseAction::kHide},
           {R"({"tray":"false"})", true, CloseAction::kHide},
           {R"({"tray":0})", true, CloseAction::kHide},
           {"not json", true, CloseAction::kHide},
           {"[false]", true, CloseAction::kHide},
           {nullptr, false, CloseAction::kClose},
           {R"({"tray":true})", false, CloseAction::kClose},
       }) {
    // A fresh store for every case keeps one case's prefs row from meeting the next INSERT.
    testing::TestState t;
    if (c.prefs != nullptr) t.exec(std::string("INSERT INTO settings(key,value) VALUES('prefs','") + c.prefs + "')");
    EXPECT_EQ(close_action(t.state->db_reader.get(), c.host), c.want) << (c.prefs ? c.prefs : "none") << " " << c.host;
  }
  EXPECT_EQ(close_action(nullptr, true), CloseAction::kHide) << "before the store is open";
}

TEST(CloseToTray, ClosingWithoutATrayHostIsLogged) {
  testing::LogCapture log;
  (void)close_action(nullptr, false);
  EXPECT_NE(log.text().find("[INFO] no tray shows Tovrel's icon: closing the window quits"), std::string::npos)
      << log.text();
}

// A long write holds the store's write lock; the close is decided meanwhile.
TEST(CloseToTray, AWriteInProgressDoesNotHoldTheClose) {
  testing::TestState t;
  t.exec(R"(INSERT INTO settings(key,value) VALUES('prefs','{"tray":false}'))");
  std::promise<void> locked, done;
  // The two promises fix the order: locked tells that the writer holds the lock, done lets it go.
  // In between, close_action has to answer through the reader connection.
  auto writer = std::async(std::launch::async, [&] {
    auto guard = db::lock_db(*t.state->db);
    locked.set_value();
    done.get_future().wait();
  });
  locked.get_future().wait();
  auto decided = std::async(std::launch::async, [&] { return close_action(t.state->db_reader.get(), true); });
  const bool in_time = decided.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The writer is let go before anything is asserted. A failed ASSERT returns at once, and the
  // future from std::async waits for its task on destruction, so a writer still waiting for done
  // would hang the test.
  done.set_value();
  ASSERT_TRUE(in_time) << "the close waited for the writer";
  EXPECT_EQ(decided.get(), CloseAction::kClose);
}

TEST(TrayMenu, CheckWakesTheOutboxSenderAndOtherIdsDoNothing) {
  platform::Shell shell{"com.tovrel.test", "test"};
  on_tray_menu_event(shell, "check", {});  // no check handed in: nothing happens
  testing::TestState t;
  const auto check = [&] { refresh_all_accounts(t.state->engines, *t.state->outbox_wake); };
  // Ids are compared whole and with case, so "Check" and "check " do not match.
  for (const char* other : {"Check", "check ", "", "refresh", "open", "quit"}) on_tray_menu_event(shell, other, check);
  // Nothing may be pending here, so that the wake found below can only come from the "check"
  // event.
  EXPECT_FALSE(t.state->outbox_wake->consume()) << "only check wakes it; open and quit need the running shell";
  on_tray_menu_event(shell, "check", check);
  EXPECT_TRUE(t.state->outbox_wake->consume());
}

}  // namespace
}  // namespace tovrel::tray
