// Assembly of every message that leaves the client, from a Draft and the sending account, on
// GMime: the sending form handed to SMTP (Bcc only in the envelope) and the drafts-folder form
// uploaded to the server (Bcc kept, given Message-ID). The bytes end every line with CR LF;
// header text holding non-ASCII is written as encoded words, long or non-ASCII file names in
// the RFC 2231 parameter form, and a CR or LF in a subject or name never starts a header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/accounts.h"
#include "db/connection.h"
#include "drafts/draft.h"
#include "lib/error.h"

namespace tovrel::drafts {

struct ReplyHeaders {
  std::string in_reply_to;  // one Message-ID in angle brackets
  std::string references;   // Message-IDs in angle brackets separated by single blanks
};

struct Envelope {
  std::string sender;
  std::vector<std::string> recipients;
};

struct OutgoingMessage {
  std::string message_id;  // with angle brackets
  std::string bytes;       // the whole RFC 5322 text, CR LF line ends
  Envelope envelope;
};

// "<{unix ms}.{16 hex digits}@{domain of the address}>", the domain "mailclient.local" when the
// address has no '@'.
std::string make_message_id(std::string_view sender);

// The reply headers of the conversation's newest stored message; none for an id that is no
// conversation id, a conversation without a message with a Message-ID, or a store error.
std::optional<ReplyHeaders> load_reply_headers(db::Connection& conn, std::string_view conv);

// The media type of an attachment by its file name's extension.
std::string mime_for_file_name(std::string_view name);

// A given Message-ID selects the drafts-folder form. Errors: the address reasons, "Add at least
// one recipient", "Cannot read attachment {name}" (with the system's reason), and the builder's
// errors. Pictures in the body are taken whatever their size.
Result<OutgoingMessage> build_outgoing_message(const db::Account& account, const Draft& draft,
                                               const std::optional<ReplyHeaders>& reply,
                                               const std::optional<std::string>& message_id);

// The drafts-folder copy: addresses that do not parse and attachments whose file is gone are
// left out, so they cannot stop the upload.
Result<std::string> build_draft_message(const db::Account& account, const Draft& draft,
                                        const std::optional<ReplyHeaders>& reply, const std::string& message_id);

}  // namespace tovrel::drafts
