/*
 * Turns a message's bytes into a local sent copy and the data for its upload, then writes both to
 * the store. The work is split so that parsing and encoding need no database connection, while
 * store_sent_copy runs inside the caller's transaction.
 */
#include "send/sent_copy.h"

#include <fmt/format.h>

#include "db/ops.h"
#include "lib/base64.h"
#include "lib/clock.h"
#include "parse/message.h"

namespace tovrel::send {

SentCopy prepare_sent_copy(std::string_view bytes) {
  SentCopy copy;
  copy.at = unix_time_now();
  // If parsing fails, the message stays empty but the append data is still made, so the server can
  // get its copy.
  if (auto parsed = parse::parse_message(bytes, {.fallback_date = copy.at, .embed_images = false})) {
    copy.message = db::prepare_message(std::move(*parsed));
  }
  // Base64 has no characters that JSON must escape, so the text goes in directly: "Hi" becomes
  // {"raw":"SGk="}.
  copy.append_data = fmt::format(R"({{"raw":"{}"}})", base64_encode(bytes));
  return copy;
}

Result<void> store_sent_copy(db::Connection& conn, const db::Account& account, const SentCopy& sent) {
  if (sent.message) {
    db::MessageCopy copy{.account_id = account.id,
                         .folder = account.sent_folder.empty() ? std::string("Sent") : account.sent_folder,
                         .role = "sent",
                         .uid = std::nullopt,
                         .seen = true,
                         .flagged = false};
    TOVREL_TRY(db::store_message(conn, copy, *sent.message));
  }
  // The "Sent" fallback above is local; without a folder name no append is queued.
  if (account.append_sent && !account.sent_folder.empty()) {
    TOVREL_TRY(db::queue_op(conn, account.id, fmt::format("send-{}", sent.at), "append", account.sent_folder, "", "",
                            sent.append_data, sent.at));
  }
  return {};
}

}  // namespace tovrel::send
