// The reader pane's conversation: its messages in reading order (each Message-ID once, with
// its decompressed bodies), then the messages of it still waiting in the outbox, its state,
// snooze and star, whether remote images may load, and a note of an unsent draft reply.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/parsed_message.h"

namespace tovrel::convs {

struct ThreadMessage {
  std::int64_t id = 0;  // the row id; minus the outbox id for a pending message
  std::string message_id;
  std::string from_name, from_email;
  std::vector<Addr> to, cc;
  std::int64_t date = 0;
  std::string text;
  std::optional<std::string> html;
  bool rich = false;
  std::vector<AttMeta> attachments;
  bool is_self = false;
  std::string pending;  // "", "sending", or "failed:" and the last error
  std::int64_t outbox = 0;
  bool partial = false;       // only part of the message is stored
  bool inline_parts = false;  // the HTML refers to inline images the store does not hold

  bool operator==(const ThreadMessage&) const = default;
};

struct ThreadView {
  std::string id;
  std::int64_t acc = 0;
  std::string subject;
  std::string state;
  std::string snooze;
  bool pinned = false;
  bool images_allowed = false;
  std::vector<ThreadMessage> messages;
  std::optional<std::pair<std::int64_t, std::string>> draft;  // draft id and snippet
};

// The conversation `conv` ("{account}:{thread id}"). `allowed` holds the lower-case senders
// whose images always load; `images_always` loads every sender's. A malformed id fails with
// the id reader's text, an unknown account with "account not found"; every store failure is
// the error. A body that does not decompress shows as an empty text and is logged.
Result<ThreadView> load_thread(db::Connection& conn, std::string_view conv, const std::set<std::string>& allowed,
                               bool images_always, std::int64_t now);

// The outbox entries of this conversation (not forwards, which start one of their own),
// newest outbox id first.
Result<std::vector<ThreadMessage>> load_pending_messages(db::Connection& conn, std::string_view conv);

// The stored subject of the first message, "(no subject)" when it has none (or the first is a
// pending one), "" without messages. Never fails.
std::string thread_subject(db::Connection& conn, const ThreadMessage* first);

// The bodies to show: the compressed columns when present, else the plain ones.
struct Bodies {
  std::string text;
  std::optional<std::string> html;
  bool damaged = false;  // a compressed body did not decompress and shows as empty
};
Bodies resolve_bodies(std::string body_text, std::optional<std::string> body_html,
                      const std::optional<std::string>& text_z, const std::optional<std::string>& html_z);

}  // namespace tovrel::convs
