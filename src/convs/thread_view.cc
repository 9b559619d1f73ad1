/*
 * Builds the conversation shown in the reader from the store and the outbox. load_thread resolves
 * the id and account, collects the stored messages without duplicates, appends the pending ones,
 * and only then works out image permission and subject, since both look at the finished message
 * list. State, snooze and star come from a separate query for the thread's summary. Bodies pass
 * through resolve_bodies, which turns a damaged one into empty text instead of failing the load.
 */
#include "convs/thread_view.h"

#include <map>

#include "convs/conv_id.h"
#include "convs/conv_queries.h"
#include "convs/stored_lists.h"
#include "convs/view_rules.h"
#include "db/accounts.h"
#include "db/body_codec.h"
#include "db/thread_messages.h"
#include "drafts/outbox.h"
#include "lib/log.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "parse/rich_html.h"

namespace tovrel::convs {
namespace {

// A compressed body as text; none when the frame is damaged.
std::optional<std::string> decompressed(const std::string& stored) {
  auto body = db::decompress_body_checked(stored);
  if (!body) return std::nullopt;
  // The decompressed bytes may not be valid UTF-8, so they are repaired before they are used as
  // text.
  return utf8::make_valid(*body);
}

// The draft's recipients as typed, one Addr per piece between ',' and ';'.
std::vector<Addr> split_recipients(std::string_view to) {
  std::vector<Addr> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= to.size(); ++i) {
    // At i == to.size() the test fails, so the last piece is handled like one before a separator.
    // "ann; bob," gives "ann" and "bob"; the empty piece after the comma is dropped.
    if (i < to.size() && to[i] != ',' && to[i] != ';') continue;
    const std::string_view piece = utf8::trim(to.substr(start, i - start));
    if (!piece.empty()) out.push_back({"", std::string(piece)});
    start = i + 1;
  }
  return out;
}

ThreadMessage stored_message(db::ThreadMessageRow&& row, const std::string& self) {
  Bodies bodies = resolve_bodies(std::move(row.body_text), std::move(row.body_html), row.text_z, row.html_z);
  if (bodies.damaged) {
    log::warn(log::kDb, "the stored body of message {} does not decompress; it is shown empty", row.id);
  }
  ThreadMessage m;
  m.id = row.id;
  m.message_id = std::move(row.message_id);
  m.from_name = std::move(row.from_name);
  m.from_email = std::move(row.from_email);
  m.to = parse_addr_list(row.to_json);
  m.cc = parse_addr_list(row.cc_json);
  m.date = row.date;
  // Must run before bodies.html is moved below. The stored flag is used only when there is no HTML
  // to examine.
  m.rich = bodies.html ? parse::is_rich_html(*bodies.html) : row.rich;
  m.text = std::move(bodies.text);
  m.html = std::move(bodies.html);
  m.attachments = parse_att_meta(row.attachments);
  m.is_self = to_lower(m.from_email) == self;
  m.partial = row.partial;
  m.inline_parts = row.inline_parts;
  return m;
}

}  // namespace

Bodies resolve_bodies(std::string body_text, std::optional<std::string> body_html,
                      const std::optional<std::string>& text_z, const std::optional<std::string>& html_z) {
  Bodies out{std::move(body_text), std::move(body_html), false};
  if (text_z) {
    auto text = decompressed(*text_z);
    out.damaged = !text;
    // A compressed column replaces the plain text even when it is damaged; the plain column is not
    // a fallback.
    out.text = text.value_or("");
  }
  if (html_z) {
    auto html = decompressed(*html_z);
    out.damaged = out.damaged || !html;
    // Damaged HTML becomes an empty string, not an absent value, so the message still counts as
    // having HTML. The damage flag keeps an earlier failure of the text.
    out.html = html.value_or("");
  }
  return out;
}

Result<std::vector<ThreadMessage>> load_pending_messages(db::Connection& conn, std::string_view conv) {
  std::vector<ThreadMessage> out;
  for (drafts::OutboxEntry& e : TOVREL_TRY(drafts::load_outbox(conn))) {
    // The entry's conversation id must equal `conv` exactly, as text.
    if (e.draft.conv != conv || e.draft.mode == "fwd") continue;
    ThreadMessage m;
    // The negative id sets a pending message apart from stored rows; `outbox` carries the positive
    // one. The sender fields stay empty, and is_self marks the message as the user's.
    m.id = -e.id;
    m.message_id = "outbox-" + std::to_string(e.id);
    m.to = split_recipients(e.draft.to);
    m.date = e.send_at;
    m.text = std::move(e.draft.body_text);
    m.is_self = true;
    m.pending = e.attempts <= 0 ? "sending" : "failed:" + e.last_error;
    m.outbox = e.id;
    out.push_back(std::move(m));
  }
  return out;
}

std::string thread_subject(db::Connection& conn, const ThreadMessage* first) {
  if (first == nullptr) return "";
  auto subject = db::load_message_subject(conn, first->id);
  // Three cases end in the placeholder: the lookup failed, it found no subject, or the subject is
  // empty.
  if (subject && *subject && !(*subject)->empty()) return **subject;
  return "(no subject)";
}

Result<ThreadView> load_thread(db::Connection& conn, std::string_view conv, const std::set<std::string>& allowed,
                               bool images_always, std::int64_t now) {
  const ConvRef ref = TOVREL_TRY(parse_conv_id(conv));
  const std::optional<db::Account> account = TOVREL_TRY(db::load_account(conn, ref.account));
  if (!account) return fail("account not found");
  const std::vector<db::Account> accounts = TOVREL_TRY(db::list_accounts(conn));
  const std::string self = to_lower(account->email);

  ThreadView view;
  // Each Message-ID once: the first copy in date order, unless it is a local copy the server
  // has not confirmed and a later one has a UID, which then takes its place.
  std::map<std::string, std::pair<std::size_t, bool>> kept;  // message id -> (position, has uid)
  for (db::ThreadMessageRow& row : TOVREL_TRY(db::load_thread_message_rows(conn, ref.account, ref.thread_id))) {
    const bool has_uid = row.has_uid;
    auto it = kept.find(row.message_id);
    if (it == kept.end()) {
      // The key is copied here before the next line moves the row away.
      kept.emplace(row.message_id, std::make_pair(view.messages.size(), has_uid));
      view.messages.push_back(stored_message(std::move(row), self));
    } else if (has_uid && !it->second.second) {
      // The confirmed copy takes over the earlier position. With a local copy at position 1 and a
      // later one that has a UID, the later one lands at 1; a third copy is then ignored, as the
      // flag is now true.
      view.messages[it->second.first] = stored_message(std::move(row), self);
      it->second.second = true;
    }
  }

  const auto rows =
      TOVREL_TRY(query_threads(conn, accounts, ThreadQuery{.account = ref.account, .thread_id = ref.thread_id}, now));
  // May find nothing; the view then reports "done", no snooze and no star.
  const std::optional<db::ThreadSum> summary = find_thread_sum(rows, ref.thread_id);

  // Appended after the stored messages, so front() below is a pending message only when nothing is
  // stored.
  for (ThreadMessage& m : TOVREL_TRY(load_pending_messages(conn, conv))) view.messages.push_back(std::move(m));

  view.images_allowed = images_always;
  // One allowed sender is enough for the whole conversation, and the loop stops at the first
  // found. With images_always it stops at once.
  for (const ThreadMessage& m : view.messages) {
    if (view.images_allowed) break;
    view.images_allowed = allowed.contains(to_lower(m.from_email));
  }
  view.subject = thread_subject(conn, view.messages.empty() ? nullptr : &view.messages.front());
  view.state = summary ? std::string(thread_state_name(*summary)) : "done";
  view.snooze = summary && summary->snoozed ? summary->snooze_label : "";
  view.pinned = summary && summary->flagged;

  const auto drafts = TOVREL_TRY(load_drafts(conn, ref.account));
  // Without a draft for this conversation, the note stays unset.
  if (auto d = find_conv_draft(drafts, conv)) view.draft = draft_note(*d);
  view.id = std::string(conv);
  view.acc = ref.account;
  return view;
}

}  // namespace tovrel::convs
