/*
 * Runs an IMAP session through libetpan over a Transport, turning its C results and error codes
 * into C++ values. Commands go out in two ways: run() writes the pieces of sign-in and folder
 * commands itself, while listing, fetching, searching and IDLE use libetpan's own functions. Both
 * share one mailimap object, so code that bypasses libetpan's commands must set imap_state by
 * hand. The order is greeting, TLS if wanted, sign-in, then a folder opened before messages are
 * fetched or searched. Raw results pass to owning pointers before the status is checked, so error
 * paths free them too.
 */
#include "imap/session.h"

#include <fmt/format.h>
#include <libetpan/libetpan.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "imap/etpan_owners.h"
#include "imap/imap_error.h"
#include "imap/imap_string.h"
#include "imap/stream_driver.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;

// These bound the three exchanges around an IDLE, where a prompt answer is expected. The idle wait
// itself has its own limit, given by the caller of wait_in_idle.
constexpr auto kIdleSelectLimit = 30s;
constexpr auto kIdleStartLimit = 30s;
constexpr auto kIdleDoneLimit = 20s;

// Changes ASCII letters alone, so the result does not depend on the locale. Capability names are
// case-insensitive in IMAP, and one spelling lets callers look them up in a set.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // Base64 turns each started group of 3 bytes into 4 characters: 5 bytes give 4 * (7 / 3) = 8.
  // EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

// The status word of a parsed tagged answer.
int tagged_status(const mailimap_response& r) {
  return r.rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
}

// Has the shape clist_foreach expects; it frees the strdup copies that fetch_summaries puts in a
// list, since clist_free releases the list cells but not their contents.
void free_string(void* p, void*) { std::free(p); }

// Turns libetpan's parsed flags back into the backslash words of the protocol, so that known and
// extension attributes reach the caller in one form. An extension flag held as "HasChildren"
// becomes "\HasChildren".
std::vector<std::string> mailbox_attributes(const mailimap_mbx_list_flags* flags) {
  std::vector<std::string> out;
  if (flags == nullptr) return out;
  if (flags->mbf_oflags != nullptr) {
    for (clistiter* it = clist_begin(flags->mbf_oflags); it != nullptr; it = clist_next(it)) {
      const auto* o = static_cast<const mailimap_mbx_list_oflag*>(clist_content(it));
      if (o->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS) {
        out.emplace_back("\\Noinferiors");
      } else if (o->of_flag_ext != nullptr) {
        out.push_back(std::string("\\") + o->of_flag_ext);
      }
    }
  }
  // The selectability flag is stored apart from the list above and holds a single value, so at
  // most one of these three words is added.
  if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
    switch (flags->mbf_sflag) {
      case MAILIMAP_MBX_LIST_SFLAG_NOSELECT: out.emplace_back("\\Noselect"); break;
      case MAILIMAP_MBX_LIST_SFLAG_MARKED: out.emplace_back("\\Marked"); break;
      case MAILIMAP_MBX_LIST_SFLAG_UNMARKED: out.emplace_back("\\Unmarked"); break;
      default: break;
    }
  }
  return out;
}

// Looks for the folder's highest mod-sequence among the extension data of the last answer. A later
// code overrides an earlier one, and NOMODSEQ clears the value, so an empty result means that the
// folder gave no usable number.
std::optional<std::uint64_t> highest_modseq(const mailimap_response_info* info) {
  std::optional<std::uint64_t> value;
  if (info == nullptr || info->rsp_extension_list == nullptr) return value;
  for (clistiter* it = clist_begin(info->rsp_extension_list); it != nullptr; it = clist_next(it)) {
    const auto* ext = static_cast<const mailimap_extension_data*>(clist_content(it));
    if (ext->ext_extension != &mailimap_extension_condstore || ext->ext_type != MAILIMAP_CONDSTORE_TYPE_RESP_TEXT_CODE)
      continue;
    // The cast relies on the check above: what ext_data points to depends on both the extension
    // and its type.
    const auto* code = static_cast<const mailimap_condstore_resptextcode*>(ext->ext_data);
    if (code == nullptr) continue;
    if (code->cs_type == MAILIMAP_CONDSTORE_RESPTEXTCODE_HIGHESTMODSEQ) value = code->cs_data.cs_modseq_value;
    if (code->cs_type == MAILIMAP_CONDSTORE_RESPTEXTCODE_NOMODSEQ) value.reset();
  }
  return value;
}

std::vector<FetchedMessage> messages_of(const clist* list) {
  std::vector<FetchedMessage> out;
  if (list == nullptr) return out;
  for (clistiter* it = clist_begin(const_cast<clist*>(list)); it != nullptr; it = clist_next(it)) {
    out.push_back(fetched_message_of(*static_cast<const mailimap_msg_att*>(clist_content(it))));
  }
  return out;
}

// Restores the time limit of the session when a step with a tighter one ends.
class ScopedDeadline {
 public:
  ScopedDeadline(Transport& t, std::chrono::milliseconds limit) : t_(t), old_(t.deadline()) {
    const auto until = Clock::now() + limit;
    // The tighter limit wins, so a step cannot extend the time its caller allowed. With 10 s left
    // on the session and a step limit of 30 s, the deadline stays 10 s away; with none set, it
    // becomes 30 s.
    t_.set_deadline(old_ && *old_ < until ? *old_ : until);
  }
  ~ScopedDeadline() { t_.set_deadline(old_); }
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

 private:
  Transport& t_;
  std::optional<Clock::time_point> old_;
};

// A body download: libetpan hands each piece of a BODY[] section to on_body as it reads it,
// and the whole message (without the section, which it no longer holds) to on_message. No
// exception may cross libetpan's C frames, so both catch everything and keep it as an error.
struct BodyDownload {
  // Borrowed: the handler must outlive the download, which holds here because uid_fetch_bodies
  // keeps both until its fetch returns.
  const MessageHandler* handler;
  std::string body;              // the current message's section so far
  // Kept apart from the text because an empty body could not tell a zero-length section from a
  // missing one.
  bool got_body = false;         // whether the current message had a section
  std::optional<Error> failure;  // the first error; later messages are skipped

  static bool on_body(int /*att_type*/, mailimap_msg_att_body_section* /*section*/, const char* bytes, size_t length,
                      void* context) {
    auto* self = static_cast<BodyDownload*>(context);
    self->got_body = true;
    try {
      // A section may arrive in several pieces, so each is appended. The first failure is kept,
      // and on_message then withholds the incomplete text from the handler.
      self->body.append(bytes, length);
    } catch (...) {
      if (!self->failure) self->failure = Error::make("out of memory");
    }
    return true;  // taken: libetpan keeps no copy
  }
  static void on_message(mailimap_msg_att* att, void* context) {
    auto* self = static_cast<BodyDownload*>(context);
    // The text and the flag are taken and reset before any early return, so that a skipped message
    // cannot leak its body into the next one.
    std::string body = std::move(self->body);
    const bool got_body = std::exchange(self->got_body, false);
    self->body.clear();
    if (att == nullptr || self->failure) return;
    try {
      FetchedMessage m = fetched_message_of(*att);
      if (got_body) m.section = std::move(body);
      // The handler runs while libetpan is still in the middle of reading the FETCH answer, so it
      // must not send another command on this session. Its first error is kept and stops later
      // calls, but the rest of the answer is still read.
      if (auto r = (*self->handler)(std::move(m)); !r) self->failure = std::move(r).error();
    } catch (const std::exception& e) {
      self->failure = Error::make(e.what());
    } catch (...) {
      self->failure = Error::make("the message handler failed");
    }
  }
  static void no_progress(size_t, size_t, void*) {}
};

// Hooks a body download into libetpan for the lifetime of the object.
class ScopedBodyHandlers {
 public:
  // libetpan keeps the bare address of the download, so that object must live longer than this
  // one. uid_fetch_bodies ensures it by declaring the download first.
  ScopedBodyHandlers(mailimap* imap, BodyDownload& d) : imap_(imap) {
    mailimap_set_msg_body_handler(imap_, &BodyDownload::on_body, &d);
    // libetpan calls the per-message handler only while a progress callback is set.
    mailimap_set_progress_callback(imap_, &BodyDownload::no_progress, nullptr, nullptr);
    mailimap_set_msg_att_handler(imap_, &BodyDownload::on_message, &d);
  }
  ~ScopedBodyHandlers() {
    // All three hooks are removed together; otherwise a later fetch would call back into a
    // download that no longer exists.
    mailimap_set_msg_body_handler(imap_, nullptr, nullptr);
    mailimap_set_progress_callback(imap_, nullptr, nullptr, nullptr);
    mailimap_set_msg_att_handler(imap_, nullptr, nullptr);
  }
  ScopedBodyHandlers(const ScopedBodyHandlers&) = delete;
  ScopedBodyHandlers& operator=(const ScopedBodyHandlers&) = delete;

 private:
  mailimap* imap_;
};

}  // namespace

// Builds the libetpan stream on the transport and hands both to a new session. Until the session
// exists, the stream has no owner and must be closed by hand on failure. Moving the unique_ptr
// leaves the Transport at the same address, so the stream can go on using it.
Result<std::unique_ptr<ImapSession>> ImapSession::over(std::unique_ptr<Transport> transport) {
  mailstream* stream = open_mailstream(*transport);
  if (stream == nullptr) return fail("out of memory");
  mailimap* imap = mailimap_new(0, nullptr);
  if (imap == nullptr) {
    mailstream_close(stream);
    return fail("out of memory");
  }
  imap->imap_stream = stream;
  transport->set_read_limit(kDefaultReadLimit);
  return std::unique_ptr<ImapSession>(new ImapSession(std::move(transport), imap));
}

ImapSession::ImapSession(std::unique_ptr<Transport> transport, mailimap* imap)
    : transport_(std::move(transport)), imap_(imap) {}

// After a logout the stream is already null and just the mailimap object is left to free.
// transport_ is destroyed after this body ends, so it still exists while the stream on top of it
// is closed.
ImapSession::~ImapSession() {
  // mailimap_free would send LOGOUT and wait for its answer; dropping a session only closes it.
  if (imap_->imap_stream != nullptr) {
    mailstream_close(imap_->imap_stream);
    imap_->imap_stream = nullptr;
  }
  mailimap_free(imap_);
}

// Forgets the previous command's answer text. The sign-in methods take a non-null imap_response as
// proof that the server answered this command, so a leftover pointer would make a lost connection
// look like a refusal.
void ImapSession::begin_command() { imap_->imap_response = nullptr; }

Error ImapSession::failure(int code) const { return imap_failure(imap_, code, *transport_); }

// Chooses how a folder name travels: quoted when that form can carry it, else as a literal of raw
// bytes. Callers do this before sending anything, so a refused name leaves the connection as it
// was.
Result<ImapSession::Piece> ImapSession::mailbox_piece(std::string_view mailbox) const {
  const auto form = string_form(mailbox);
  if (!form) return fail("a folder name cannot hold a line break or NUL byte");
  if (*form == StringForm::kLiteral) return Piece{std::string(mailbox), true};
  return Piece{quoted(mailbox), false};
}

// Sends one tagged command made of the pieces and succeeds when the tagged answer is OK. Plain
// pieces go out as they stand, so callers must quote them first. A CREATE with a 5-byte literal
// name sends the tag, "CREATE {5}" and a line break, waits for "+", then sends the 5 bytes and the
// closing line break.
Result<void> ImapSession::run(const std::vector<Piece>& pieces) {
  begin_command();
  mailstream* s = imap_->imap_stream;
  if (const int r = mailimap_send_current_tag(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  for (const Piece& p : pieces) {
    if (p.literal) {
      // A synchronizing literal (RFC 3501 section 4.3): announce, wait for "+", then send.
      const std::string count = fmt::format("{{{}}}\r\n", p.text.size());
      if (mailstream_write(s, count.data(), count.size()) < 0 || mailstream_flush(s) < 0)
        return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
      if (mailimap_read_line(imap_) == nullptr) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
      // Anything but "+" means the server did not take the literal. The line just read is parsed
      // as the final answer for its error text, and the command fails whatever its status, as the
      // name was not sent.
      if (imap_->imap_stream_buffer->len == 0 || imap_->imap_stream_buffer->str[0] != '+') {
        mailimap_response* raw = nullptr;
        const int r = mailimap_parse_response(imap_, &raw);
        ResponsePtr response(raw);
        return std::unexpected(failure(r != MAILIMAP_NO_ERROR ? r : MAILIMAP_ERROR_CUSTOM_COMMAND));
      }
    }
    if (mailstream_write(s, p.text.data(), p.text.size()) < 0) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  }
  // The flush matters: without it the command could sit in the write buffer while the next line
  // waits for an answer.
  if (mailstream_write(s, "\r\n", 2) < 0 || mailstream_flush(s) < 0) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  if (mailimap_read_line(imap_) == nullptr) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  // mailimap_parse_response starts from the line already read into the stream buffer, so the read
  // above has to come first.
  mailimap_response* raw = nullptr;
  const int r = mailimap_parse_response(imap_, &raw);
  ResponsePtr response(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  if (tagged_status(*response) != MAILIMAP_RESP_COND_STATE_OK) return std::unexpected(failure(MAILIMAP_ERROR_CUSTOM_COMMAND));
  return {};
}

// ---- signing in ----------------------------------------------------------------------------

Result<bool> ImapSession::read_greeting() {
  // Answers true when a greeting was read and false when the server closed the connection instead,
  // which lets the caller tell a hang-up from other failures.
  begin_command();
  const int r = mailimap_connect(imap_, imap_->imap_stream);
  switch (r) {
    case MAILIMAP_NO_ERROR_AUTHENTICATED:
    case MAILIMAP_NO_ERROR_NON_AUTHENTICATED:
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
      // PREAUTH and BYE greetings are not told apart: the sign-in follows either way.
      imap_->imap_state = MAILIMAP_STATE_NON_AUTHENTICATED;
      return true;
    default:
      // The end of the connection may show as a stream or as a parse error.
      if (transport_->peer_closed()) return false;
      return std::unexpected(failure(r));
  }
}

Result<void> ImapSession::start_tls(const std::string& server_name) {
  begin_command();
  const int r = mailimap_starttls(imap_);
  // Anything already read past the answer was sent before TLS but would be taken as if it came
  // through it: a man in the middle could inject answers that way (CVE-2020-15953 and kin).
  if (imap_->imap_stream->read_buffer_len != 0) return fail("the server sent data ahead of the TLS handshake");
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  // TLS starts beneath libetpan, inside the transport, so the same mailstream stays in use and its
  // read buffer must be empty at this point.
  TOVREL_TRY(transport_->start_tls(server_name));
  // What the server announced over the plain connection may have been forged.
  if (imap_->imap_connection_info != nullptr && imap_->imap_connection_info->imap_capability != nullptr) {
    mailimap_capability_data_free(imap_->imap_connection_info->imap_capability);
    // Set to null after freeing, since mailimap_free would otherwise free the old list again.
    imap_->imap_connection_info->imap_capability = nullptr;
  }
  return {};
}

Result<void> ImapSession::login(std::string_view user, std::string_view password) {
  if (!can_send(user) || !can_send(password))
    return fail("the user name or password holds a line break or NUL byte, which IMAP cannot send");
  // Marks the stream's traffic as private for libetpan's logging while the password passes
  // through, and as public again afterwards, whether or not the login worked.
  mailstream_set_privacy(imap_->imap_stream, 0);
  auto r = run({{"LOGIN "}, {quoted(user)}, {" "}, {quoted(password)}});
  mailstream_set_privacy(imap_->imap_stream, 1);
  if (!r) {
    // Answer text means that the server itself said no, which becomes an authentication error.
    // Without it the failure lies elsewhere, such as a broken connection, and is passed on
    // unchanged.
    if (imap_->imap_response != nullptr) return std::unexpected(Error::auth("Sign-in refused: " + r.error().message()));
    return r;
  }
  // run() bypasses libetpan's own login, so the state is set here; libetpan refuses commands such
  // as LIST while it believes nobody is signed in.
  imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
  return {};
}

Result<void> ImapSession::authenticate_xoauth2(std::string_view user, std::string_view access_token,
                                               std::string_view provider_name) {
  std::string message = "user=";
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // the "a" of "auth" would otherwise turn it into \x1a.
  message.append(user).append("\x01" "auth=Bearer ").append(access_token).append("\x01\x01");
  const std::string initial = base64(message);

  begin_command();
  mailstream* s = imap_->imap_stream;
  mailstream_set_privacy(s, 0);
  // Many returns follow, so a destructor rather than a plain call puts the privacy setting back on
  // each of them.
  struct RestorePrivacy {
    mailstream* s;
    ~RestorePrivacy() { mailstream_set_privacy(s, 1); }
  } restore{s};

  if (const int r = mailimap_send_current_tag(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  // The token is not put on the command line but sent after the server's "+", which also works
  // with servers that do not accept an initial response.
  static constexpr std::string_view kCommand = "AUTHENTICATE XOAUTH2\r\n";
  if (mailstream_write(s, kCommand.data(), kCommand.size()) < 0 || mailstream_flush(s) < 0)
    return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  bool first = true;
  while (true) {
    if (mailimap_read_line(imap_) == nullptr) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
    const MMAPString* line = imap_->imap_stream_buffer;
    // The first line without "+" ends the exchange. It stays in the stream buffer, where
    // mailimap_parse_response below picks it up.
    if (line->len == 0 || line->str[0] != '+') break;
    // The first continuation asks for the credentials; a later one carries the server's error
    // description, which the client acknowledges with an empty response before the NO.
    const std::string answer = (first ? initial : std::string()) + "\r\n";
    first = false;
    if (mailstream_write(s, answer.data(), answer.size()) < 0 || mailstream_flush(s) < 0)
      return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  }
  mailimap_response* raw = nullptr;
  const int r = mailimap_parse_response(imap_, &raw);
  ResponsePtr response(raw);
  // A refusal shows in two ways: as a protocol error with answer text, or as a well-parsed answer
  // whose status is not OK. Other codes are passed on as ordinary failures, so that a dropped
  // connection is not reported as a bad token.
  const bool refused = (r == MAILIMAP_ERROR_PROTOCOL && imap_->imap_response != nullptr) ||
                       (r == MAILIMAP_NO_ERROR && tagged_status(*response) != MAILIMAP_RESP_COND_STATE_OK);
  if (refused) {
    const Error why = failure(r == MAILIMAP_NO_ERROR ? MAILIMAP_ERROR_LOGIN : r);
    return std::unexpected(Error::auth(fmt::format("{} sign-in refused: {}", provider_name, why.message())));
  }
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
  return {};
}

// ---- commands ------------------------------------------------------------------------------

Result<std::set<std::string>> ImapSession::capabilities() {
  begin_command();
  mailimap_capability_data* raw = nullptr;
  const int r = mailimap_capability(imap_, &raw);
  CapabilityPtr caps(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  // Sign-in mechanisms get the prefix "AUTH=" as on the wire, so a mechanism parsed as "xoauth2"
  // is stored as "AUTH=XOAUTH2". Repeated names merge in the set.
  std::set<std::string> names;
  if (caps == nullptr || caps->cap_list == nullptr) return names;
  for (clistiter* it = clist_begin(caps->cap_list); it != nullptr; it = clist_next(it)) {
    const auto* c = static_cast<const struct mailimap_capability*>(clist_content(it));
    if (c->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && c->cap_data.cap_auth_type != nullptr) {
      names.insert("AUTH=" + upper(c->cap_data.cap_auth_type));
    } else if (c->cap_type == MAILIMAP_CAPABILITY_NAME && c->cap_data.cap_name != nullptr) {
      names.insert(upper(c->cap_data.cap_name));
    }
  }
  return names;
}

Result<std::vector<ListedMailbox>> ImapSession::list(std::string_view reference, std::string_view pattern) {
  // libetpan quotes these itself, without refusing line breaks.
  if (!can_send(reference) || !can_send(pattern)) return fail("a folder name cannot hold a line break or NUL byte");
  begin_command();
  clist* raw = nullptr;
  // The string copies supply the NUL terminator that a string_view does not promise, and live
  // until the call returns.
  const int r = mailimap_list(imap_, std::string(reference).c_str(), std::string(pattern).c_str(), &raw);
  ListResultPtr result(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  std::vector<ListedMailbox> out;
  if (result == nullptr) return out;
  for (clistiter* it = clist_begin(result.get()); it != nullptr; it = clist_next(it)) {
    const auto* mb = static_cast<const mailimap_mailbox_list*>(clist_content(it));
    ListedMailbox m;
    m.name = mb->mb_name != nullptr ? mb->mb_name : "";
    // A NUL stands for a folder without a hierarchy separator, and the delimiter is then left as
    // it was constructed.
    if (mb->mb_delimiter != '\0') m.delimiter = mb->mb_delimiter;
    m.attributes = mailbox_attributes(mb->mb_flag);
    out.push_back(std::move(m));
  }
  return out;
}

Result<void> ImapSession::create(std::string_view mailbox) {
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  return run({{"CREATE "}, name});
}

Result<void> ImapSession::subscribe(std::string_view mailbox) {
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  return run({{"SUBSCRIBE "}, name});
}

// Shared by SELECT and EXAMINE, which differ in that EXAMINE opens the folder read-only. The
// selection record is replaced before the command, so that counts and UID values of the previous
// folder cannot show up in this result.
Result<SelectedMailbox> ImapSession::open_mailbox(const char* verb, std::string_view mailbox, bool condstore) {
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  // A fresh record for what the answer tells of the folder; libetpan fills it while parsing.
  if (imap_->imap_selection_info != nullptr) mailimap_selection_info_free(imap_->imap_selection_info);
  imap_->imap_selection_info = mailimap_selection_info_new();
  if (imap_->imap_selection_info == nullptr) return fail("out of memory");
  std::vector<Piece> pieces{{std::string(verb) + " "}, name};
  if (condstore) pieces.push_back({" (CONDSTORE)"});
  if (auto r = run(pieces); !r) {
    // The server has left the previous folder either way (RFC 3501 section 6.3.1).
    imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
    return std::unexpected(std::move(r).error());
  }
  imap_->imap_state = MAILIMAP_STATE_SELECTED;
  const mailimap_selection_info* info = imap_->imap_selection_info;
  SelectedMailbox out;
  out.exists = info->sel_exists;
  // Zero is not a valid UID, so it means that the server did not state the next one.
  if (info->sel_uidnext != 0) out.uidnext = info->sel_uidnext;
  out.uidvalidity = info->sel_uidvalidity;
  // Read when CONDSTORE was asked for; in other cases the field stays unset even if the server
  // volunteers a value.
  if (condstore) out.highest_modseq = highest_modseq(imap_->imap_response_info);
  return out;
}

Result<SelectedMailbox> ImapSession::select(std::string_view mailbox, bool condstore) {
  return open_mailbox("SELECT", mailbox, condstore);
}

Result<SelectedMailbox> ImapSession::examine(std::string_view mailbox, bool condstore) {
  return open_mailbox("EXAMINE", mailbox, condstore);
}

// Common end of the fetch methods: sends the request by UID or sequence number, limited to changes
// after changed_since when that is given. The fetch type stays with the caller. An empty set
// returns at once, because IMAP has no way to write a set without numbers.
Result<std::vector<FetchedMessage>> ImapSession::fetch(const SequenceSet& set, bool by_uid, mailimap_fetch_type* type,
                                                       std::optional<std::uint64_t> changed_since) {
  if (set.empty()) return std::vector<FetchedMessage>{};
  ImapSetPtr etpan_set = set.to_etpan();
  if (etpan_set == nullptr) return fail("out of memory");
  begin_command();
  clist* raw = nullptr;
  int r;
  if (changed_since) {
    r = by_uid ? mailimap_uid_fetch_changedsince(imap_, etpan_set.get(), type, *changed_since, &raw)
               : mailimap_fetch_changedsince(imap_, etpan_set.get(), type, *changed_since, &raw);
  } else {
    r = by_uid ? mailimap_uid_fetch(imap_, etpan_set.get(), type, &raw) : mailimap_fetch(imap_, etpan_set.get(), type, &raw);
  }
  FetchListPtr list(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  return messages_of(list.get());
}

Result<std::vector<FetchedMessage>> ImapSession::uid_fetch_flags(const SequenceSet& uids,
                                                                 std::optional<std::uint64_t> changed_since) {
  FetchTypePtr type(mailimap_fetch_type_new_fetch_att_list_empty());
  if (type == nullptr || mailimap_fetch_type_new_fetch_att_list_add(type.get(), mailimap_fetch_att_new_uid()) != 0 ||
      mailimap_fetch_type_new_fetch_att_list_add(type.get(), mailimap_fetch_att_new_flags()) != 0)
    return fail("out of memory");
  return fetch(uids, /*by_uid=*/true, type.get(), changed_since);
}

Result<std::vector<FetchedMessage>> ImapSession::fetch_summaries(const SequenceSet& set, const SummaryItems& items) {
  FetchTypePtr type(mailimap_fetch_type_new_fetch_att_list_empty());
  if (type == nullptr) return fail("out of memory");
  // Takes over the item whether or not it can be added, and accepts null, so calls can be chained
  // with && and a failed allocation simply yields false.
  auto add = [&](mailimap_fetch_att* att) {
    if (att == nullptr) return false;
    if (mailimap_fetch_type_new_fetch_att_list_add(type.get(), att) != 0) {
      mailimap_fetch_att_free(att);
      return false;
    }
    return true;
  };
  bool ok = add(mailimap_fetch_att_new_uid()) && add(mailimap_fetch_att_new_flags()) &&
            add(mailimap_fetch_att_new_rfc822_size());
  if (ok && items.internal_date) ok = add(mailimap_fetch_att_new_internaldate());
  // The header request is built from the inside out: names, header list, section, fetch item. Each
  // successful step takes over the previous object, so when one fails, the last object built is
  // the one to free. Null then passes down the chain and ends in the shared out-of-memory return.
  if (ok && !items.header_fields.empty()) {
    clist* names = clist_new();
    ok = names != nullptr;
    for (const std::string& h : items.header_fields) {
      if (!ok) break;
      // libetpan writes header names as atoms or quoted strings without refusing line breaks.
      if (!can_send(h)) {
        clist_foreach(names, free_string, nullptr);
        clist_free(names);
        return fail("a header name cannot hold a line break or NUL byte");
      }
      char* copy = strdup(h.c_str());
      ok = copy != nullptr && clist_append(names, copy) == 0;
      // A copy that did not get into the list is freed here; one that did is freed with the list.
      if (!ok) free(copy);
    }
    mailimap_header_list* header_list = ok ? mailimap_header_list_new(names) : nullptr;
    if (header_list == nullptr && names != nullptr) {
      clist_foreach(names, free_string, nullptr);
      clist_free(names);
    }
    mailimap_section* section = header_list != nullptr ? mailimap_section_new_header_fields(header_list) : nullptr;
    if (section == nullptr && header_list != nullptr) mailimap_header_list_free(header_list);
    mailimap_fetch_att* att = section != nullptr ? mailimap_fetch_att_new_body_peek_section(section) : nullptr;
    if (att == nullptr && section != nullptr) mailimap_section_free(section);
    ok = add(att);
  }
  if (!ok) return fail("out of memory");
  return fetch(set, items.by_uid, type.get(), std::nullopt);
}

Result<void> ImapSession::uid_fetch_bodies(const SequenceSet& uids, const MessageHandler& handler) {
  if (uids.empty()) return {};
  FetchTypePtr type(mailimap_fetch_type_new_fetch_att_list_empty());
  if (type == nullptr) return fail("out of memory");
  // A section without a specification asks for the whole message, headers included.
  mailimap_section* whole = mailimap_section_new(nullptr);
  mailimap_fetch_att* body = whole != nullptr ? mailimap_fetch_att_new_body_peek_section(whole) : nullptr;
  if (body == nullptr) {
    if (whole != nullptr) mailimap_section_free(whole);
    return fail("out of memory");
  }
  if (mailimap_fetch_type_new_fetch_att_list_add(type.get(), mailimap_fetch_att_new_uid()) != 0 ||
      mailimap_fetch_type_new_fetch_att_list_add(type.get(), mailimap_fetch_att_new_flags()) != 0 ||
      mailimap_fetch_type_new_fetch_att_list_add(type.get(), mailimap_fetch_att_new_internaldate()) != 0 ||
      mailimap_fetch_type_new_fetch_att_list_add(type.get(), body) != 0)
    return fail("out of memory");

  BodyDownload download{&handler};
  {
    ScopedBodyHandlers hooks(imap_, download);
    // An error of the fetch itself returns first and takes precedence over one kept from the
    // handler. Leaving the block removes the hooks in both cases.
    TOVREL_TRY(fetch(uids, /*by_uid=*/true, type.get(), std::nullopt));
  }
  if (download.failure) return std::unexpected(std::move(*download.failure));
  return {};
}

// Asks which of the given UIDs still exist in the open folder; UIDs missing from the result are
// gone. An empty set is answered without contacting the server.
Result<std::vector<std::uint32_t>> ImapSession::uid_search(const SequenceSet& uids) {
  if (uids.empty()) return std::vector<std::uint32_t>{};
  ImapSetPtr set = uids.to_etpan();
  if (set == nullptr) return fail("out of memory");
  SearchKeyPtr key(mailimap_search_key_new_uid(set.get()));
  if (key == nullptr) return fail("out of memory");
  // Released only once the key exists: before that a failure must still free the set here, and
  // afterwards both owners would free it.
  set.release();  // the key owns it now
  begin_command();
  clist* raw = nullptr;
  const int r = mailimap_uid_search(imap_, nullptr, key.get(), &raw);
  SearchResultPtr result(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  std::vector<std::uint32_t> out;
  if (result == nullptr) return out;
  for (clistiter* it = clist_begin(result.get()); it != nullptr; it = clist_next(it)) {
    out.push_back(*static_cast<const std::uint32_t*>(clist_content(it)));
  }
  return out;
}

// Opens INBOX, idles until news, a wake-up or the end of the wait, then leaves IDLE so that the
// session can take commands again. The reported outcome says that something happened, not what;
// the caller has to look for the changes itself.
Result<IdleOutcome> ImapSession::wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake) {
  {
    ScopedDeadline limit(*transport_, kIdleSelectLimit);
    TOVREL_TRY(select("INBOX", /*condstore=*/false));
  }
  {
    ScopedDeadline limit(*transport_, kIdleStartLimit);
    begin_command();
    if (const int r = mailimap_idle(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  }

  // libetpan may already hold bytes it read after the continuation, and TLS may hold
  // decrypted ones; the socket shows neither.
  IdleOutcome outcome = IdleOutcome::kTimedOut;
  // The end is fixed once, after IDLE has started, so going round the loop again does not lengthen
  // the wait.
  const auto until = Clock::now() + wait;
  if (imap_->imap_stream->read_buffer_len != 0 || transport_->has_pending()) {
    outcome = IdleOutcome::kChanged;
  } else {
    while (true) {
      const auto ready = transport_->wait_readable(wake.fd(), until);
      if (ready == Transport::Ready::kData) {
        // Readable data counts as a change before it is parsed, so a mere keep-alive line from the
        // server also ends the wait with kChanged.
        outcome = IdleOutcome::kChanged;
      } else if (ready == Transport::Ready::kWoken) {
        if (!wake.consume()) continue;  // another waiter took it
        outcome = IdleOutcome::kWoken;
      } else if (ready == Transport::Ready::kFailed) {
        return std::unexpected(Error::connection("could not wait for the server"));
      }
      break;
    }
  }

  {
    ScopedDeadline limit(*transport_, kIdleDoneLimit);
    // Ends IDLE and reads the remaining lines up to the tagged answer. This must come before the
    // check below, which looks at what libetpan gathered from them.
    begin_command();
    if (const int r = mailimap_idle_done(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  }
  // News that came in while the wait was being ended counts as news.
  const mailimap_selection_info* sel = imap_->imap_selection_info;
  const mailimap_response_info* info = imap_->imap_response_info;
  // New or recent messages, expunges and flag updates all count. They replace kWoken as well as
  // kTimedOut, so a wake-up that coincides with news is reported as kChanged.
  if (outcome != IdleOutcome::kChanged &&
      ((sel != nullptr && (sel->sel_has_exists || sel->sel_has_recent)) ||
       (info != nullptr && ((info->rsp_expunged != nullptr && clist_count(info->rsp_expunged) > 0) ||
                            (info->rsp_fetch_list != nullptr && clist_count(info->rsp_fetch_list) > 0))))) {
    outcome = IdleOutcome::kChanged;
  }
  return outcome;
}

Result<void> ImapSession::logout() {
  begin_command();
  // mailimap_logout closes the stream whatever the answer.
  const int r = mailimap_logout(imap_);
  // The session is finished even when an error is returned; with its stream closed, all that
  // remains is to destroy it.
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  return {};
}

}  // namespace tovrel::imap
