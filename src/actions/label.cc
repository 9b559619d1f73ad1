/*
 * Turns typed label text into a mailbox name for one account, reusing an existing mailbox where it
 * can. The text goes through clean_label_name first, and create_label relies on that result being
 * non-empty. The mailbox row and its `create` op are two writes, so when the second fails the
 * first is left for the caller to roll back.
 */
#include "actions/label.h"

#include "convs/mailbox_name.h"
#include "db/accounts.h"
#include "db/folders.h"
#include "db/ops.h"
#include "lib/clock.h"
#include "lib/text.h"

namespace tovrel::actions {

Result<std::string> clean_label_name(std::string_view typed) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
  while (!typed.empty() && typed.front() == '/') typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == '/') typed.remove_suffix(1);
  if (typed.empty()) return fail("Give the label a name");
  return std::string(typed);
}

Result<LabelOutcome> create_label(db::Connection& conn, std::int64_t account, std::string_view cleaned) {
  // A label of no account would be a row no engine ever creates on a server.
  if (!TOVREL_TRY(db::load_account(conn, account))) return fail("account not found");
  const auto boxes = TOVREL_TRY(db::list_mailboxes(conn, account));
  std::string delim = "/";
  for (const db::Mailbox& b : boxes) {
    if (!b.delim.empty()) {
      delim = b.delim;
      break;
    }
  }
  std::string name;
  for (char c : cleaned) {
    if (c == '/') {
      name += delim;
    } else {
      name += c;
    }
  }
  // One mailbox of role `other` under INBOX is enough to put the new label there too: with
  // delimiter "." and an existing "INBOX.Lists", "Work/Bills" becomes "INBOX.Work.Bills".
  const std::string inbox_prefix = "INBOX" + delim;
  for (const db::Mailbox& b : boxes) {
    if (b.role == "other" && b.name.starts_with(inbox_prefix)) {
      name = inbox_prefix + name;
      break;
    }
  }
  const std::string encoded = convs::encode_mailbox_name(name);
  // Names are compared in encoded form, as stored below, and a match answers the existing row's
  // spelling.
  for (const db::Mailbox& b : boxes) {
    if (ascii_lower(b.name) == ascii_lower(encoded)) return LabelOutcome{b.name, false};
  }
  TOVREL_TRY(db::insert_label_mailbox(conn, account, encoded, delim));
  TOVREL_TRY(db::queue_op(conn, account, db::new_batch_id(), "create", "", encoded, "", "{}", unix_time_now()));
  return LabelOutcome{encoded, true};
}

}  // namespace tovrel::actions
