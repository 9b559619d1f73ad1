#include "db/schema.h"

namespace tovrel::db {

// clang-format off
const std::string_view kBaseSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', display_name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '#3b82f6', sig TEXT NOT NULL DEFAULT '',
  adapt INTEGER NOT NULL DEFAULT 1, provider TEXT NOT NULL DEFAULT 'imap',
  imap_host TEXT NOT NULL DEFAULT '', imap_port INTEGER NOT NULL DEFAULT 993, imap_security TEXT NOT NULL DEFAULT 'tls',
  smtp_host TEXT NOT NULL DEFAULT '', smtp_port INTEGER NOT NULL DEFAULT 465, smtp_security TEXT NOT NULL DEFAULT 'tls',
  username TEXT NOT NULL DEFAULT '', append_sent INTEGER NOT NULL DEFAULT 1,
  archive_folder TEXT NOT NULL DEFAULT '', junk_folder TEXT NOT NULL DEFAULT '', sent_folder TEXT NOT NULL DEFAULT '', drafts_folder TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS folders(
  account_id INTEGER NOT NULL, name TEXT NOT NULL, role TEXT NOT NULL, uidvalidity INTEGER NOT NULL DEFAULT 0, last_uid INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(account_id, name));
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, folder TEXT NOT NULL, role TEXT NOT NULL, uid INTEGER,
  message_id TEXT NOT NULL, thread_id TEXT NOT NULL, in_reply_to TEXT NOT NULL DEFAULT '', refs TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '', from_email TEXT NOT NULL DEFAULT '', to_json TEXT NOT NULL DEFAULT '[]', cc_json TEXT NOT NULL DEFAULT '[]',
  subject TEXT NOT NULL DEFAULT '', date INTEGER NOT NULL DEFAULT 0, snippet TEXT NOT NULL DEFAULT '',
  body_text TEXT NOT NULL DEFAULT '', body_html TEXT, rich INTEGER NOT NULL DEFAULT 0,
  attachments TEXT NOT NULL DEFAULT '[]', has_attach INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0, flagged INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS msg_uid ON messages(account_id, folder, uid) WHERE uid IS NOT NULL;
CREATE INDEX IF NOT EXISTS msg_thread ON messages(account_id, thread_id);
CREATE INDEX IF NOT EXISTS msg_mid ON messages(account_id, message_id);
CREATE INDEX IF NOT EXISTS msg_date ON messages(date);
CREATE TABLE IF NOT EXISTS thread_state(
  account_id INTEGER NOT NULL, thread_id TEXT NOT NULL, snooze_until INTEGER,
  snooze_label TEXT NOT NULL DEFAULT '', bumped_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(account_id, thread_id));
CREATE TABLE IF NOT EXISTS ops(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, batch TEXT NOT NULL, kind TEXT NOT NULL,
  folder TEXT NOT NULL DEFAULT '', target TEXT NOT NULL DEFAULT '', uids TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}', run_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,
  done INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS outbox(
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, draft TEXT NOT NULL, send_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '', sending INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS drafts(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, data TEXT NOT NULL, updated INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS mailboxes(
  account_id INTEGER NOT NULL, name TEXT NOT NULL, role TEXT NOT NULL,
  delim TEXT NOT NULL DEFAULT '/', sync INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY(account_id, name));
CREATE VIRTUAL TABLE IF NOT EXISTS msg_fts USING fts5(
  subject, people, body, attach, content='', contentless_delete=1, tokenize='unicode61 remove_diacritics 2');
)sql";
// clang-format on

Result<void> create_base_schema(Connection& conn) { return conn.exec(kBaseSchema); }

}  // namespace tovrel::db
