// ImapSession: one connection to an IMAP server, spoken through libetpan over our own
// Transport. open_imap_session (connect.h) builds and signs it in; its owner runs commands on
// it, one at a time, on one thread. Dropping it closes the socket without LOGOUT.
//
// Body downloads may be pipelined (RFC 3501 section 5.5): send_body_fetch puts a UID FETCH on
// the wire without waiting, read_body_fetch reads the answers in the order they were sent. While
// one waits for its answer, every other command fails before anything is sent.
//
// Every command either succeeds or fails with the IMAP client's error (imap_error.h). After
// a failure that is a connection error, or an answer libetpan could not parse, the session is
// unusable and its owner drops it and connects again. Every answer is bounded in size, nesting
// and time (answer_guard.h); one past a bound fails as a connection error.
//
// Folder names are bytes as the server listed them (modified UTF-7, hierarchy delimiters,
// whatever a literal held) and are sent back unchanged: quoted while 7-bit, as a literal
// otherwise. A name holding CR, LF or NUL is refused before anything is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imap/session/answer_guard.h"
#include "imap/session/fetched_message.h"
#include "imap/session/idle_outcome.h"
#include "imap/session/sequence_set.h"
#include "lib/error.h"
#include "lib/wake_signal.h"
#include "net/transport.h"

typedef struct mailimap mailimap;

namespace tovrel::imap {

// One folder of a LIST answer.
struct ListedMailbox {
  std::string name;                     // as the server sent it
  std::optional<char> delimiter;        // none when the server answered NIL
  std::vector<std::string> attributes;  // "\\HasNoChildren", "\\Sent", "\\Noselect", ...
};

// The first personal namespace of a NAMESPACE answer (RFC 2342): where the user's own folders
// live, as "INBOX." with "." on servers that keep every folder under the inbox.
struct PersonalNamespace {
  std::string prefix;
  std::optional<char> delimiter;  // none when the server answered NIL
};

// What SELECT or EXAMINE tells of the folder.
struct SelectedMailbox {
  std::optional<std::uint32_t> exists;  // none when the answer held no EXISTS
  std::optional<std::uint32_t> uidnext;
  std::uint32_t uidvalidity = 0;                // 0 when the server sent none
  std::optional<std::uint64_t> highest_modseq;  // only when selected with CONDSTORE
};

// What a SELECT showed of a folder's size: when a later SELECT shows another, the folder got or
// lost messages in between (or was made afresh).
struct MailboxMark {
  std::uint32_t uidvalidity = 0;
  std::optional<std::uint32_t> uidnext;
  std::optional<std::uint32_t> exists;

  bool operator==(const MailboxMark&) const = default;
};
inline MailboxMark mark_of(const SelectedMailbox& m) { return {m.uidvalidity, m.uidnext, m.exists}; }

// Called for each message of a body download as soon as it has arrived whole; an error ends
// the download (the rest of the answer is still read, so the session stays usable). Answers
// without a UID (the server's unsolicited news of flags changed elsewhere) come too, without
// a section; callers skip them.
using MessageHandler = std::function<Result<void>(FetchedMessage&&)>;

// The longest wait for the server's next bytes inside an ordinary command.
inline constexpr std::chrono::milliseconds kDefaultReadLimit = std::chrono::minutes(2);

class ImapSession {
 public:
  // A session over a connected transport, plain or secured; nothing is read yet.
  static Result<std::unique_ptr<ImapSession>> over(std::unique_ptr<net::Transport> transport);
  ~ImapSession();
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  // ---- the steps of signing in (open_imap_session) ----

  // Reads one response, the greeting, without looking at it (OK, PREAUTH and BYE alike).
  // Answers false when the connection ended before any response.
  Result<bool> read_greeting();
  // STARTTLS, then the TLS handshake on the same socket. Refused when the server sent bytes
  // after its answer that would otherwise be read as if they came through TLS (the STARTTLS
  // injection attack); what the server said about itself before TLS is forgotten.
  Result<void> start_tls(const std::string& server_name);
  // LOGIN with both values as quoted strings. A NO or BAD answer is the sign-in error
  // "Sign-in refused: {answer}".
  Result<void> login(std::string_view user, std::string_view password);
  // AUTHENTICATE XOAUTH2 without an initial response: the first continuation is answered with
  // the SASL XOAUTH2 message, every later one (the server's error description) with an empty
  // line. A NO or BAD answer is the sign-in error "{provider_name} sign-in refused: {answer}".
  Result<void> authenticate_xoauth2(std::string_view user, std::string_view access_token,
                                    std::string_view provider_name);

  // ---- commands ----

  // CAPABILITY, asked anew each time; names in upper case ("IDLE", "AUTH=PLAIN").
  Result<std::set<std::string>> capabilities();
  // LIST reference pattern. A name that held a NUL byte comes whole, NUL and all.
  Result<std::vector<ListedMailbox>> list(std::string_view reference, std::string_view pattern);
  // NAMESPACE (only for a server that announced it): the personal namespace, none when the
  // server names no personal one.
  Result<std::optional<PersonalNamespace>> personal_namespace();
  Result<void> create(std::string_view mailbox);
  Result<void> subscribe(std::string_view mailbox);
  // SELECT / EXAMINE, with "(CONDSTORE)" when `condstore`.
  Result<SelectedMailbox> select(std::string_view mailbox, bool condstore);
  Result<SelectedMailbox> examine(std::string_view mailbox, bool condstore);

  // UID FETCH set (UID FLAGS), with (CHANGEDSINCE n) when given.
  Result<std::vector<FetchedMessage>> uid_fetch_flags(const SequenceSet& uids,
                                                      std::optional<std::uint64_t> changed_since);
  // What the folder sync needs to decide what to download: UID FLAGS RFC822.SIZE, plus
  // INTERNALDATE and BODY.PEEK[HEADER.FIELDS (...)] when asked. By UID, or by message
  // sequence number when `by_uid` is false (a first sync takes the newest n messages).
  struct SummaryItems {
    bool by_uid = true;
    bool internal_date = false;
    std::vector<std::string> header_fields;  // e.g. {"MESSAGE-ID"}; none fetches no header
  };
  Result<std::vector<FetchedMessage>> fetch_summaries(const SequenceSet& set, const SummaryItems& items);
  // UID FETCH set (UID FLAGS INTERNALDATE BODY.PEEK[]): each message is handed to `handler`
  // as soon as it has arrived, its raw source in `section` (absent when the server sent no
  // body, or an empty one), so that memory holds one message
  // rather than the whole answer. Callers download in batches. `largest` is the largest size
  // the server reported for these messages (0: unknown): when it is large, each message is
  // gathered in room made for that much at its start, so that it is not copied as it grows.
  Result<void> uid_fetch_bodies(const SequenceSet& uids, const MessageHandler& handler, std::uint64_t largest = 0);

  // What a body download asks for: the messages of `uids`, whole, or with `text_bytes` the
  // header and the first that many bytes of the text (UID FLAGS INTERNALDATE
  // BODY.PEEK[HEADER] BODY.PEEK[TEXT]<0.text_bytes>, joined in `section`). `largest` is as
  // for uid_fetch_bodies.
  struct BodyRequest {
    SequenceSet uids;
    std::optional<std::uint32_t> text_bytes;
    std::uint64_t largest = 0;
  };
  // Sends the UID FETCH of `request` (a non-empty set, in a selected folder) and returns at
  // once; its answer waits for read_body_fetch. The server streams it while the answers to
  // those sent before are read, so the connection does not stand idle between downloads.
  Result<void> send_body_fetch(const BodyRequest& request);
  // Sends, in the same way, the UID FETCH of what fetch_summaries asks by UID with
  // INTERNALDATE and `header_fields` (UID FLAGS RFC822.SIZE INTERNALDATE
  // BODY.PEEK[HEADER.FIELDS (...)]): read_body_fetch hands each message to its handler with
  // the header fields in `section`. So the summaries of the next messages to download can be
  // on their way while earlier downloads are read. A header name that cannot be a quoted
  // string is refused before anything is sent.
  Result<void> send_summary_fetch(const SequenceSet& uids, const std::vector<std::string>& header_fields);
  // Reads the answer to the oldest body download sent ahead, handing each message to
  // `handler` as uid_fetch_bodies does. A NO or BAD answer fails this one download only; the
  // next one's answer can still be read.
  Result<void> read_body_fetch(const MessageHandler& handler);
  // Body downloads sent whose answers were not read yet.
  std::size_t body_fetches_waiting() const { return sent_ahead_.size(); }

  // UID SEARCH UID set: the UIDs of the set that exist.
  Result<std::vector<std::uint32_t>> uid_search(const SequenceSet& uids);

  // UID SEARCH of one criterion with a text argument: `key` is "TEXT", or "X-GM-RAW" for
  // Gmail's own search syntax. A 7-bit text goes as a quoted string; any other as a literal
  // after CHARSET UTF-8 (IMAP allows only 7-bit text in quoted strings). A text holding CR, LF
  // or NUL is refused before anything is sent. Answers the UIDs in the server's order.
  Result<std::vector<std::uint32_t>> uid_search_text(std::string_view key, std::string_view text);

  // ---- changes to the selected folder, for the operations queue ----
  // Each succeeds only on a tagged OK; the untagged answers that come with it (FETCH after a
  // STORE, EXPUNGE after an expunge) are read and dropped.

  // UID COPY / UID MOVE (RFC 6851) of `uids` to `mailbox`.
  Result<void> uid_copy(const SequenceSet& uids, std::string_view mailbox);
  Result<void> uid_move(const SequenceSet& uids, std::string_view mailbox);
  // UID STORE uids item, the item as given ("+FLAGS.SILENT (\Deleted)"); one holding CR, LF
  // or NUL is refused before anything is sent.
  Result<void> uid_store(const SequenceSet& uids, std::string_view item);
  // UID EXPUNGE uids (UIDPLUS, RFC 4315): removes those of the set that are flagged \Deleted.
  Result<void> uid_expunge(const SequenceSet& uids);
  // EXPUNGE: removes every message of the folder flagged \Deleted, whoever flagged it.
  Result<void> expunge();
  // UID SEARCH DELETED: the UIDs of the folder's messages flagged \Deleted.
  Result<std::vector<std::uint32_t>> uid_search_deleted();
  // APPEND mailbox (flags) with the message as a synchronising literal and no date; `flags`
  // is the list's inside, e.g. "\Seen \Draft".
  Result<void> append(std::string_view mailbox, std::string_view flags, std::string_view message);

  // The engine's wait for news: SELECT INBOX (30 s), IDLE and its continuation (30 s), then
  // wait until the server sends something, `wake` is notified, or `wait` passes; DONE and its
  // answer (20 s). Those three limits report "Connection timed out". Any failure leaves the
  // session unusable. `inbox_seen` is the inbox as the last synchronisation saw it: when the
  // SELECT shows it otherwise, mail came (or went) while nobody listened, which IDLE would
  // never tell, so the answer is kChanged at once, without IDLE.
  Result<IdleOutcome> wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake,
                                   const std::optional<MailboxMark>& inbox_seen = std::nullopt);

  // LOGOUT; the connection is closed afterwards whatever the answer.
  Result<void> logout();

  // The longest wait for the server's next bytes in a command (kDefaultReadLimit at first).
  void set_read_limit(std::chrono::milliseconds limit) { transport_->set_read_limit(limit); }
  // The absolute limit for every following command, until lifted with none.
  void set_deadline(std::optional<net::Clock::time_point> deadline) { transport_->set_deadline(deadline); }
  const net::Transport& transport() const { return *transport_; }

  // Calls `notice` with what the session is waiting for ("the rest of a message (N bytes to
  // go)", "the answer to UID FETCH") once a read has waited `after` for the server, and with
  // none when bytes come again. Called on the session's thread, inside the read. An empty
  // `notice` removes it.
  void set_stall_notice(std::chrono::milliseconds after, std::function<void(std::optional<std::string>)> notice);

 private:
  ImapSession(std::unique_ptr<net::Transport> transport, std::unique_ptr<AnswerGuard> guard, mailimap* imap);

  // Clears what the last command left, so that an error is read from this one's answer, and
  // starts the guard's count for `command`'s answer (see AnswerGuard::begin). Refused while
  // body downloads sent ahead wait for their answers.
  Result<void> begin_command(std::string command, std::optional<std::uint64_t> streamed_body = std::nullopt,
                             std::uint64_t sent_bytes = 0);
  // The same for an answer about to be read, whatever was sent after its command.
  void begin_answer(std::string command, std::optional<std::uint64_t> streamed_body, std::uint64_t sent_bytes = 0);
  Error failure(int code) const;
  // Sends the tag and `pieces` (atoms and strings, literals announced and sent once the
  // server asks for them), then reads the whole answer; fails on anything but a tagged OK.
  struct Piece {
    std::string text;
    bool literal = false;
  };
  Result<void> run(const std::vector<Piece>& pieces);
  // A folder name as a command piece; refused when it holds CR, LF or NUL.
  Result<Piece> mailbox_piece(std::string_view mailbox) const;
  // The UIDs of the SEARCH answer the last command left, taken over.
  std::vector<std::uint32_t> take_search_result();
  Result<SelectedMailbox> open_mailbox(const char* verb, std::string_view mailbox, bool condstore);
  Result<std::vector<FetchedMessage>> fetch(const SequenceSet& set, bool by_uid, mailimap_fetch_type* type,
                                            std::optional<std::uint64_t> changed_since);

  // A body download whose command went out and whose answer is still to be read.
  struct SentFetch {
    int tag = 0;         // libetpan's number for the command's tag
    bool split = false;  // HEADER and TEXT sections, joined
    std::uint64_t largest = 0;
  };
  // Puts `UID FETCH uids (items)` on the wire and queues `sent` (its tag filled in) for
  // read_body_fetch.
  Result<void> send_fetch_ahead(const SequenceSet& uids, std::string_view items, SentFetch sent);

  std::unique_ptr<net::Transport> transport_;  // outlives imap_ and its stream
  std::unique_ptr<AnswerGuard> guard_;         // likewise; the stream's driver feeds it
  mailimap* imap_;                             // owned
  std::deque<SentFetch> sent_ahead_;           // in the order sent
};

}  // namespace tovrel::imap
