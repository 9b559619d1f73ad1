// Stores for the page's tests, written with the program's own storage functions before the
// program starts: accounts (their servers unreachable on purpose, so the engines only report
// themselves offline), folders and messages, threaded as synchronisation would thread them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/accounts.h"
#include "db/folders.h"
#include "db/handle.h"
#include "db/messages.h"
#include "db/migrations.h"

namespace tovrel::testing {

struct SeedAccount {
  std::string name;
  std::string email;
  std::string color;
  std::string sig;
};

struct SeedMessage {
  std::int64_t account = 1;
  std::string folder = "INBOX";
  std::string role = "inbox";
  std::string message_id;
  std::string in_reply_to;  // empty: starts a conversation
  std::string from_name;
  std::string from_email;
  std::string subject;
  std::string text;
  std::int64_t date = 0;  // Unix seconds
  bool seen = true;
  bool flagged = false;
  bool attachment = false;
};

class SeedStore {
 public:
  explicit SeedStore(const std::filesystem::path& data_dir) {
    std::filesystem::create_directories(data_dir);
    auto writer = db::open_writer(data_dir / "mail.db");
    if (!writer) {
      ADD_FAILURE() << error_text(writer.error());
      return;
    }
    db_ = *writer;
    auto guard = db::lock_db(*db_);
    auto r = db::prepare_schema(guard.conn());
    EXPECT_TRUE(r) << (r ? "" : error_text(r.error()));
  }

  // Stores the accounts in this order and answers their ids.
  std::vector<std::int64_t> accounts(const std::vector<SeedAccount>& list) {
    std::vector<std::int64_t> ids;
    auto guard = db::lock_db(*db_);
    for (const SeedAccount& a : list) {
      db::Account row;
      row.name = a.name;
      row.display_name = a.name;
      row.email = a.email;
      row.color = a.color;
      row.sig = a.sig;
      row.provider = "imap";
      // A closed port on this machine: the engine fails to connect and never reaches out.
      row.imap_host = "127.0.0.1";
      row.imap_port = 1;
      row.imap_security = "tls";
      row.smtp_host = "127.0.0.1";
      row.smtp_port = 1;
      row.smtp_security = "tls";
      row.auth = "password";
      auto id = db::save_account_row(guard.conn(), row);
      EXPECT_TRUE(id) << (id ? "" : error_text(id.error()));
      ids.push_back(id.value_or(0));
    }
    return ids;
  }

  void folders(std::int64_t account, const std::vector<db::Mailbox>& list) {
    auto guard = db::lock_db(*db_);
    auto r = db::store_listed_mailboxes(guard.conn(), account, list);
    EXPECT_TRUE(r) << (r ? "" : error_text(r.error()));
  }

  // Stores the messages in one transaction, each with a UID of its own in its folder.
  void messages(const std::vector<SeedMessage>& list) {
    auto guard = db::lock_db(*db_);
    ASSERT_TRUE(guard.conn().exec("BEGIN"));
    for (const SeedMessage& m : list) {
      ParsedMessage p;
      p.message_id = m.message_id;
      if (!m.in_reply_to.empty()) {
        p.in_reply_to = {m.in_reply_to};
        p.refs = {m.in_reply_to};
      }
      p.from_name = m.from_name;
      p.from_email = m.from_email;
      p.to = {{"Anna", "anna@example.org"}};
      p.subject = m.subject;
      p.date = m.date;
      p.text = m.text;
      p.snippet = m.text.substr(0, 200);
      if (m.attachment) p.attachments = {{0, "report.pdf", 12345, "application/pdf"}};
      const db::MessageCopy copy{m.account, m.folder, m.role, ++uid_, m.seen, m.flagged};
      auto r = db::store_message(guard.conn(), copy, p);
      ASSERT_TRUE(r) << m.subject << ": " << error_text(r.error());
    }
    ASSERT_TRUE(guard.conn().exec("COMMIT"));
  }

  // The thread id the store filed a message under.
  std::string thread_of(const std::string& message_id) {
    auto guard = db::lock_db(*db_);
    auto st = guard.conn().prepare("SELECT thread_id FROM messages WHERE message_id=?1 LIMIT 1");
    if (!st) return "";
    st->bind(1, message_id);
    return st->step().value_or(false) ? st->column_text(0) : "";
  }

 private:
  std::shared_ptr<db::DbHandle> db_;
  std::int64_t uid_ = 0;
};

}  // namespace tovrel::testing
