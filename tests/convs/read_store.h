// A store for the read side's tests, filled the way the program fills it: a private Dovecot
// holds two users' mailboxes (threads, a reply that arrives before its parent, Gmail-style
// copies of one message in a label folder, starred, spam and trash conversations), and the
// real engine path (folder discovery, then one sync round) stores them. What the sync cannot
// write comes after: a snooze and a wake-up in thread_state, drafts and outbox rows whose
// JSON is the program's own draft writer's.
//
// Accounts: 1 "Work" alice@example.org (alias me@alias.example), 2 "Home" carol@example.org.
// Every conversation is named by a subject of its own (the list's expectations use them):
//
//   Plan              inbox; alice replied (sent); the first message also in label Work;
//                     the last one unread, Cc to Carol and alice's alias
//   Reply first       the reply in the inbox is synchronised before its parent (archive)
//   Starred report    inbox, starred, unread, an attachment; a later reply lies in the trash
//   Snoozed           inbox, unread, snoozed (label "Tomorrow")
//   In both           one message in the inbox, one in junk, unread
//   From Ivy          archived
//   My own archive    alice's own message, archived and in sent
//   Projects          labels INBOX/Projects (unread) and Work
//   Spam offer        junk, unread
//   Starred spam      junk, starred
//   Deleted           wholly in the trash, starred
//   Sent only         sent by alice to four recipients
//   Woken             an old inbox message whose snooze woke it later (sorts first)
//   Starred archive   archived, starred
//   Café folder       label "Caf&AOk-" (Café), unread
//   Home one          account 2, inbox, unread
//   Home two          account 2, inbox
//   Home spam         account 2, junk
//
// Drafts: 1 (account 1, a reply in Plan), 2 (account 1, empty), 3 (account 2, naming Plan),
// 4 (account 1, damaged JSON). Outbox: 1 (account 1, reply in Plan, not tried yet),
// 2 (account 1, a forward of Plan), 3 (account 2, failed twice), 4 (damaged draft text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "harness/dovecot.h"
#include "harness/test_ca.h"

namespace tovrel::testing {

class ReadStore {
 public:
  // Fills `data_dir`/mail.db; a failure is a test failure (check with ok()).
  explicit ReadStore(const std::filesystem::path& data_dir);

  bool ok() const { return ok_; }
  AppState& state() { return *state_; }
  std::shared_ptr<AppState> shared_state() { return state_; }

  // The conversation id of the conversation holding a message with this subject.
  std::string conv(const std::string& subject);
  // The row id of the (first) stored copy with this subject.
  std::int64_t message_row(const std::string& subject);
  // Runs SQL on the writer.
  void exec(const std::string& sql);

  // The fixed times of the fill, Unix seconds.
  static constexpr std::int64_t kWokenAt = 1706176800;      // 2024-01-25 10:00 UTC
  static constexpr std::int64_t kSnoozeUntil = 4102444800;  // 2100-01-01

 private:
  void fill(const std::filesystem::path& data_dir);

  Dovecot dovecot_;
  TrustFile trust_;
  std::shared_ptr<AppState> state_;
  bool ok_ = false;
};

}  // namespace tovrel::testing
