// What the synchronisation tests share: a private Dovecot with the user alice, a real store in a
// temporary folder holding her account (id 1, named "Work"), an application handle that records
// the events sent to the page, and a signed-in session.
//
//   dovecot.write_maildir("alice", "INBOX", numbered(1, 30));
//   auto r = sync("INBOX", "inbox");
//   EXPECT_EQ(stored_uids("INBOX").size(), 30u);
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/accounts.h"
#include "harness/dovecot_account.h"
#include "harness/imap_fixture.h"
#include "harness/recording_handle.h"
#include "harness/test_state.h"
#include "imap/sync/sync_folder.h"

namespace tovrel::imap {

// One test message, written with CRLF line ends as a server keeps it.
struct TestMail {
  std::string from = "Bob <bob@example.org>";
  std::string subject = "hello";
  std::string message_id;  // without angle brackets; the header is left out when empty
  std::string date = "Mon, 1 Jan 2024 10:00:00 +0000";
  std::string body = "hello";

  std::string text() const {
    std::string out = "From: " + from + "\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\n";
    if (!message_id.empty()) out += "Message-ID: <" + message_id + ">\r\n";
    out += "Date: " + date + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    return out;
  }
};

// test_message(first) .. test_message(last): subject "message n", Message-ID <mn@example.org>.
inline std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) out.push_back(test_message(n));
  return out;
}

class SyncTest : public DovecotTest {
 protected:
  explicit SyncTest(testing::Dovecot::Options options = {}) : DovecotTest(std::move(options)) {
    {
      auto g = db::lock_db(t.db());
      EXPECT_TRUE(tovrel::testing::add_dovecot_account(g.conn(), dovecot));
    }
    t.state->app.set(handle);
    session = sign_in();
  }

  db::Account account() {
    auto g = db::lock_db(*t.state->db);
    auto a = db::load_account(g.conn(), 1);
    EXPECT_TRUE(a && *a);
    return a && *a ? **a : db::Account{};
  }

  Result<FolderSyncResult> sync(const std::string& folder, const std::string& role, FolderSyncInput in = {}) {
    in.folder = folder;
    in.role = role;
    return sync_folder(*session, t.db(), account(), in);
  }
  // sync() that must succeed.
  FolderSyncResult synced(const std::string& folder, const std::string& role, FolderSyncInput in = {}) {
    auto r = sync(folder, role, std::move(in));
    EXPECT_TRUE(r) << folder << ": " << error_text(r.error());
    return r ? std::move(*r) : FolderSyncResult{};
  }

  // The UIDs stored for the folder, ascending.
  std::vector<std::uint32_t> stored_uids(const std::string& folder) {
    auto g = db::lock_db(*t.state->db);
    auto st = g->prepare("SELECT uid FROM messages WHERE account_id=1 AND folder=?1 AND uid IS NOT NULL ORDER BY uid");
    EXPECT_TRUE(st);
    std::vector<std::uint32_t> out;
    if (!st) return out;
    st->bind(1, folder);
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      out.push_back(static_cast<std::uint32_t>(st->column_int(0)));
    }
    return out;
  }
  // A column of the folder's message with this UID, as text ("" when there is no such row).
  std::string column(const std::string& folder, std::uint32_t uid, const std::string& name) {
    return t.value(
        fmt::format("SELECT {} FROM messages WHERE account_id=1 AND folder='{}' AND uid={}", name, folder, uid));
  }
  // A column of the folder's `folders` row ("" when it has none).
  std::string state_of(const std::string& folder, const std::string& name) {
    return t.value(fmt::format("SELECT {} FROM folders WHERE account_id=1 AND name='{}'", name, folder));
  }
  std::string search_rows() { return t.value("SELECT count(*) FROM msg_fts"); }

  // The folder's UIDVALIDITY on the server (asked on a session of its own).
  std::uint32_t server_uidvalidity(const std::string& folder) {
    auto other = sign_in();
    if (!other) return 0;
    auto selected = other->examine(folder, false);
    EXPECT_TRUE(selected) << error_text(selected.error());
    return selected ? selected->uidvalidity : 0;
  }

  // Dovecot takes a Maildir file's modification time as the message's INTERNALDATE: dates the
  // file holding `marker` (before the folder is first opened).
  void set_internal_date(const std::string& folder, const std::string& marker, std::int64_t unix_seconds) {
    for (const auto& e : std::filesystem::directory_iterator(dovecot.maildir("alice", folder) / "cur")) {
      if (testing::read_file(e.path()).find(marker) == std::string::npos) continue;
      std::filesystem::last_write_time(
          e.path(), std::filesystem::file_time_type::clock::now() +
                        std::chrono::seconds(unix_seconds - static_cast<std::int64_t>(::time(nullptr))));
      return;
    }
    ADD_FAILURE() << "no message holds " << marker;
  }

  void flags(const std::string& op, const std::string& flag, const std::string& folder, const std::string& uids) {
    dovecot.doveadm({"flags", op, "-u", "alice", flag, "mailbox", folder, "uid", uids});
  }
  void expunge(const std::string& folder, const std::string& uids) {
    dovecot.doveadm({"expunge", "-u", "alice", "mailbox", folder, "uid", uids});
  }

  testing::TestState t;
  std::shared_ptr<testing::RecordingHandle> handle = std::make_shared<testing::RecordingHandle>();
  std::unique_ptr<ImapSession> session;
};

}  // namespace tovrel::imap
