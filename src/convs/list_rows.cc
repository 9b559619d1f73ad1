/*
 * Turns stored conversations, drafts and outbox entries into one row type, so a single list can
 * show all three. conversation_row needs the result of load_own_addresses: the account list tells
 * it which messages the user wrote, and the address set keeps the user out of the reply-all list.
 * It joins the loaded message heads with the counts and flags of the thread summary. Draft and
 * outbox rows come from their entry alone and take no connection.
 */
#include "convs/list_rows.h"

#include "convs/conv_id.h"
#include "convs/mailbox_name.h"
#include "convs/stored_lists.h"
#include "convs/view_rules.h"
#include "db/conv_rows.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "parse/snippet.h"

namespace tovrel::convs {
namespace {

constexpr std::string_view kNoSubject = "(no subject)";

// The first word of a display name split at Unicode white space; the whole name when it holds
// none (a name of blanks).
std::string first_word(std::string_view name) {
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < name.size()) {
    const std::size_t at = pos;
    const bool space = utf8::is_space(utf8::next(name, pos));
    if (!space && start == std::string_view::npos) start = at;
    // `at` is where the current character began, since next has already moved pos past it, so the
    // blank itself is left out: "  Ann Lee" gives start 2, at 5 and the word "Ann".
    if (space && start != std::string_view::npos) return std::string(name.substr(start, at - start));
  }
  return start == std::string_view::npos ? std::string(name) : std::string(name.substr(start));
}

// Splits at ',', ';', ' ' and line breaks.
std::vector<std::string_view> split_aliases(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a separator, so the last piece is pushed too. Neighbouring
    // separators give empty pieces: "a, b" yields "a", "" and "b".
    if (i == text.size() || text[i] == ',' || text[i] == ';' || text[i] == ' ' || text[i] == '\n' || text[i] == '\r') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

void add_own(std::set<std::string>& all, std::string_view address) {
  std::string a = to_lower(utf8::trim(address));
  // A piece without an at sign is dropped, which also removes the empty pieces from split_aliases.
  if (a.find('@') != std::string::npos) all.insert(std::move(a));
}

ConvLabel label_of(const std::string& folder) {
  std::string_view shown = folder;
  // Both prefixes are six characters long and matched case-sensitively. "INBOX.Work" is shown as
  // "Work" while the label's name keeps the full folder; "INBOX" alone stays as it is.
  if (shown.starts_with("INBOX.") || shown.starts_with("INBOX/")) shown.remove_prefix(6);
  return {folder, decode_mailbox_name(shown)};
}

std::string subject_or_default(const std::string& subject) {
  return subject.empty() ? std::string(kNoSubject) : subject;
}

}  // namespace

Result<OwnAddresses> load_own_addresses(db::Connection& conn, std::vector<db::Account> accounts) {
  OwnAddresses own{std::move(accounts), {}};
  for (const db::AccountAddresses& a : TOVREL_TRY(db::load_account_addresses(conn))) {
    add_own(own.all, a.email);
    for (std::string_view alias : split_aliases(a.aliases)) add_own(own.all, alias);
  }
  return own;
}

Result<ConvSummary> conversation_row(db::Connection& conn, const db::ThreadSum& t, const OwnAddresses& own,
                                     std::string_view view) {
  const std::vector<db::MessageHead> heads = TOVREL_TRY(db::load_message_heads(conn, t.account_id, t.thread_id));
  const db::MessageHead none;
  // The heads are read as newest first. Both references bind without a copy, so `none` must
  // outlive them; it stands in when the thread has no heads.
  const db::MessageHead& newest = heads.empty() ? none : heads.front();
  const db::MessageHead& oldest = heads.empty() ? none : heads.back();

  // Stays empty when no account has the thread's id; any non-empty sender address then counts as
  // another party.
  std::string own_email;
  for (const db::Account& a : own.accounts) {
    if (a.id == t.account_id) {
      own_email = to_lower(a.email);
      break;
    }
  }

  ConvSummary row;
  row.id = make_conv_id(t.account_id, t.thread_id);
  row.acc = t.account_id;

  const db::MessageHead* sender = nullptr;
  if (view != "sent") {
    // Because the newest head comes first, the match is the latest message from somebody else,
    // even if the user has replied since.
    for (const db::MessageHead& h : heads) {
      if (to_lower(h.from_email) != own_email) {
        sender = &h;
        break;
      }
    }
  }
  if (sender != nullptr) {
    row.from = sender->from_name.empty() ? sender->from_email : sender->from_name;
    row.email = sender->from_email;
  } else {
    // The user wrote every message (or this is the sent view): name whom the newest went to.
    const std::vector<Addr> to = parse_addr_list(newest.to_json);
    std::string names;
    // At most three recipients are named, by first word or else by address, and a fourth is left
    // out without a mark. The reply address below is the first recipient's.
    for (std::size_t i = 0; i < to.size() && i < 3; ++i) {
      if (i > 0) names += ", ";
      names += to[i].name.empty() ? to[i].email : first_word(to[i].name);
    }
    row.from = "To: " + (to.empty() ? std::string("(no recipient)") : names);
    row.email = to.empty() ? "" : to.front().email;
  }

  row.subject = subject_or_default(oldest.subject);
  row.snippet = newest.snippet;
  row.date = t.last;
  row.count = t.cnt;
  row.unread = t.unread;
  row.pinned = t.flagged;
  row.attach = t.attach;
  row.state = std::string(thread_state_name(t));
  row.snooze = t.snoozed ? t.snooze_label : "";

  const std::string chosen = to_lower(row.email);
  std::vector<Addr> candidates = parse_addr_list(newest.cc_json);
  for (Addr& a : parse_addr_list(newest.to_json)) candidates.push_back(std::move(a));
  for (const Addr& a : candidates) {
    const std::string lower = to_lower(a.email);
    // The reply already goes to the chosen address, so it is left out along with the user's own.
    // Cc recipients come before To recipients, and the stored spelling is kept; lower case serves
    // the comparison only.
    if (own.all.contains(lower) || lower == chosen) continue;
    if (!row.cc.empty()) row.cc += ", ";
    row.cc += a.email;
  }

  // Only a conversation with a message of role `other` has labels; the summary says so.
  if (t.other) {
    for (const std::string& folder : TOVREL_TRY(db::load_label_folders(conn, t.account_id, t.thread_id)))
      row.labels.push_back(label_of(folder));
  }
  return row;
}

ConvSummary draft_row(const drafts::Draft& d) {
  ConvSummary row;
  row.id = "d:" + std::to_string(d.id);
  row.acc = d.acc;
  // A blank field gives "Draft", but a lone comma is not blank after the trim, so it reaches
  // recipients_label and gives "(no recipient)".
  row.from = utf8::trim(d.to).empty() ? "Draft" : recipients_label(d.to);
  row.subject = subject_or_default(d.subject);
  row.snippet = parse::make_snippet(d.body_text, parse::kSnippetChars);
  row.date = d.updated;
  row.count = 1;
  row.attach = !d.attachments.empty();
  row.state = "draft";
  return row;
}

ConvSummary outbox_row(const drafts::OutboxEntry& e) {
  ConvSummary row;
  row.id = "o:" + std::to_string(e.id);
  row.acc = e.draft.acc;
  row.from = recipients_label(e.draft.to);
  row.subject = subject_or_default(e.draft.subject);
  row.snippet = parse::make_snippet(e.draft.body_text, parse::kSnippetChars);
  row.date = e.send_at;
  row.count = 1;
  row.attach = !e.draft.attachments.empty();
  // An entry with no attempt yet is "sending"; from the first counted attempt it is "failed".
  row.state = e.attempts < 1 ? "sending" : "failed";
  row.snooze = e.last_error;
  return row;
}

std::string recipients_label(std::string_view to) {
  std::string_view rest = utf8::trim(to);
  while (!rest.empty() && rest.back() == ',') rest.remove_suffix(1);
  // Removing the commas can uncover blanks: "ann ," becomes "ann " and this second trim leaves
  // "ann".
  rest = utf8::trim(rest);
  if (rest.empty()) return "(no recipient)";
  return "To: " + std::string(rest);
}

}  // namespace tovrel::convs
