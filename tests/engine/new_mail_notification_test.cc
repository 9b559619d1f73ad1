/*
 * Checks what a new-mail notification says and when one is raised. The first two tests hand
 * notices straight to compose_mail_notification and compare the text. The last goes through
 * new_mail_notification, which depends on the stored preferences and on the shell's handle, so
 * each of its cases sets up both.
 */
#include "engine/new_mail_notification.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/settings.h"
#include "harness/recording_handle.h"
#include "harness/test_state.h"

namespace tovrel::engine {
namespace {

imap::NewMailNotice from(const char* sender) { return {sender, "Hello", "1:t1", "First line"}; }

TEST(MailNotification, OneMessageShowsItsSenderSubjectAccountAndSnippet) {
  EXPECT_EQ(compose_mail_notification({from("Ann")}, "Work"),
            (MailNotification{"Ann", "Hello\nWork\nFirst line", "1:t1"}));
}

TEST(MailNotification, SeveralMessagesListTheFirstFourSendersWithNeighbouringRepeatsCollapsed) {
  struct Case {
    std::vector<const char*> senders;
    const char* body;
  };
  // Repeats collapse before the limit of four applies: in the first case Cy sends the fifth
  // message and is still listed, because the two leading Anns count as one name. The later Ann
  // stays, since Bob stands between them.
  for (const auto& c : std::vector<Case>{
           {{"Ann", "Ann", "Bob", "Ann", "Cy"}, "Ann, Bob, Ann, Cy"},
           {{"A", "B", "C", "D", "E", "F", "G"}, "A, B, C, D"},
           {{"Ann", "Ann"}, "Ann"},
       }) {
    std::vector<imap::NewMailNotice> notices;
    for (const char* s : c.senders) notices.push_back(from(s));
    const auto n = compose_mail_notification(notices, "Work");
    // The title counts messages, not listed names: seven senders give 7 although the body stops at
    // D.
    EXPECT_EQ(n.title, fmt::format("{} new messages in Work", c.senders.size()));
    EXPECT_EQ(n.body, c.body);
    EXPECT_EQ(n.conv, std::nullopt);
  }
}

// Whether a notification is raised: the preference and the window's focus decide.
TEST(MailNotification, RaisedUnlessTurnedOffOrTheWindowHasTheFocus) {
  struct Case {
    const char* prefs;  // nullptr: none stored
    std::optional<bool> focused;
    bool shell_up;
    bool raised;
  };
  // Only a stored boolean false turns notifications off. The string "no", an array and text that
  // does not parse all leave them on.
  for (const auto& c : std::vector<Case>{
           {nullptr, std::nullopt, false, false},  // no shell to show it
           {R"({"notify":false})", std::nullopt, true, false},
           {R"({"notify":true})", false, true, true},
           {R"({"notify":"no"})", false, true, true},
           {"[1,2]", false, true, true},
           {"not json", false, true, true},
           {nullptr, true, true, false},
           {nullptr, std::nullopt, true, true},  // no main window
       }) {
    // A fresh state for each case keeps one case's preferences and handle from reaching the next.
    tovrel::testing::TestState t;
    if (c.prefs != nullptr) {
      auto g = db::lock_db(*t.state->db);
      ASSERT_TRUE(db::set_setting(g.conn(), "prefs", c.prefs));
    }
    std::shared_ptr<tovrel::testing::RecordingHandle> handle;
    if (c.shell_up) {
      handle = std::make_shared<tovrel::testing::RecordingHandle>();
      handle->set_focused(c.focused);
      t.state->app.set(handle);
    }
    db::Account a;
    a.id = 1;
    a.name = "Work";
    const auto n = new_mail_notification(t.db(), t.state->app, a, {from("Ann")});
    EXPECT_EQ(n.has_value(), c.raised) << (c.prefs ? c.prefs : "no prefs") << " focused=" << c.focused.value_or(false);
    if (n) EXPECT_EQ(n->conv, "1:t1");
  }
}

}  // namespace
}  // namespace tovrel::engine
