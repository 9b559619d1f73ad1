// One row of the conversation list (`ConvSummary`): a stored conversation, a draft of the
// drafts view ("d:{id}") or a message waiting in the outbox ("o:{id}").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/convs_queries.h"
#include "drafts/draft.h"
#include "drafts/outbox.h"

namespace tovrel::convs {

struct ConvLabel {
  std::string name;     // the server folder name as stored
  std::string display;  // decoded, without an "INBOX." or "INBOX/" prefix

  bool operator==(const ConvLabel&) const = default;
};

struct ConvSummary {
  std::string id;
  std::int64_t acc = 0;
  std::string from;     // the other party, or "To: " and up to three recipients
  std::string email;    // where a reply goes
  std::string subject;  // the oldest message's, or "(no subject)"
  std::string snippet;  // the newest message's
  std::int64_t date = 0;
  std::int64_t count = 0;
  bool unread = false;
  bool pinned = false;
  bool attach = false;
  std::string state;   // ConvState
  std::string snooze;  // the snooze label while snoozed; an outbox row's last error
  std::string cc;      // the other participants for reply-all, ", "-joined
  bool draft = false;  // a stored draft names this conversation
  std::vector<ConvLabel> labels;

  bool operator==(const ConvSummary&) const = default;
};

// What every conversation row of one list reads about the accounts: their addresses by id
// and the set of all own addresses (e-mails and aliases, trimmed and lower-cased, each
// holding an at sign).
struct OwnAddresses {
  std::vector<db::Account> accounts;
  std::set<std::string> all;
};
Result<OwnAddresses> load_own_addresses(db::Connection& conn, std::vector<db::Account> accounts);

// The row of a stored conversation. In the `sent` view (`view` is the list call's view) the
// sender column always names the newest message's recipients.
Result<ConvSummary> conversation_row(db::Connection& conn, const db::ThreadSum& t, const OwnAddresses& own,
                                     std::string_view view);
ConvSummary draft_row(const drafts::Draft& draft);
ConvSummary outbox_row(const drafts::OutboxEntry& entry);

// "To: {recipients}" for a recipient text trimmed of blanks and trailing commas, or
// "(no recipient)" when nothing is left.
std::string recipients_label(std::string_view to);

}  // namespace tovrel::convs
