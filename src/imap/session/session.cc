/*
 * Runs IMAP commands over a libetpan session whose bytes travel through a Transport, with an
 * AnswerGuard watching the answers. A command first calls begin_command, which clears the last
 * answer and restarts the guard; then either libetpan's own function or run sends it and reads the
 * reply. run serves the commands that carry a folder name checked by mailbox_piece. Failures go
 * through failure, which puts the guard's error ahead of libetpan's code. wait_in_idle chains
 * SELECT, IDLE and DONE, each under its own time limit, and gives up at the first one that fails.
 */
#include "imap/session/session.h"

#include <fmt/format.h>
#include <libetpan/libetpan.h>

#include "imap/session/etpan_owners.h"
#include "imap/session/imap_error.h"
#include "imap/session/imap_string.h"
#include "imap/session/stream_driver.h"
#include "lib/log.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;

// Each limit covers one step of wait_in_idle, set through ScopedDeadline; the wait for news
// between IDLE and DONE is bounded by the caller's `wait` instead.
constexpr auto kIdleSelectLimit = 30s;
constexpr auto kIdleStartLimit = 30s;
constexpr auto kIdleDoneLimit = 20s;

// Changes ASCII letters only, so the result does not depend on the locale. server_caps_of looks
// names up in upper case and relies on this.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The verb of a command's text for errors: "UID COPY" of "UID COPY 1:4 ", "LOGIN" of "LOGIN ".
std::string command_name(std::string_view text) {
  // Without a further blank, find gives npos and substr cuts the oversized count down to the rest
  // of the text.
  auto word = [&](std::size_t from) { return text.substr(from, text.find(' ', from) - from); };
  const std::string_view first = word(0);
  // The size test stops a bare "UID" here; word(4) on a text of three bytes would throw.
  if (first != "UID" || first.size() >= text.size()) return std::string(first);
  return fmt::format("UID {}", word(first.size() + 1));
}

// Gathers the attributes from the two places libetpan keeps them: a list of general flags, and a
// single field for the one that tells whether the folder can be selected or is marked. The latter
// therefore comes last, whatever the server's order.
std::vector<std::string> mailbox_attributes(const mailimap_mbx_list_flags* flags) {
  std::vector<std::string> out;
  if (flags == nullptr) return out;
  if (flags->mbf_oflags != nullptr) {
    for (clistiter* it = clist_begin(flags->mbf_oflags); it != nullptr; it = clist_next(it)) {
      const auto* o = static_cast<const mailimap_mbx_list_oflag*>(clist_content(it));
      if (o->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS) {
        out.emplace_back("\\Noinferiors");
      } else if (o->of_flag_ext != nullptr) {
        // The code treats the extension flag's name as lacking its backslash and puts it back, so
        // "Sent" becomes "\Sent".
        out.push_back(std::string("\\") + o->of_flag_ext);
      }
    }
  }
  if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
    switch (flags->mbf_sflag) {
      case MAILIMAP_MBX_LIST_SFLAG_NOSELECT:
        out.emplace_back("\\Noselect");
        break;
      case MAILIMAP_MBX_LIST_SFLAG_MARKED:
        out.emplace_back("\\Marked");
        break;
      case MAILIMAP_MBX_LIST_SFLAG_UNMARKED:
        out.emplace_back("\\Unmarked");
        break;
      default:
        break;
    }
  }
  return out;
}

// Finds the folder's mod-sequence among the extension data of an answer's response codes. The last
// matching code decides: a NOMODSEQ after a HIGHESTMODSEQ leaves none. None also when the answer
// carried neither.
std::optional<std::uint64_t> highest_modseq(const mailimap_response_info* info) {
  std::optional<std::uint64_t> value;
  if (info == nullptr || info->rsp_extension_list == nullptr) return value;
  for (clistiter* it = clist_begin(info->rsp_extension_list); it != nullptr; it = clist_next(it)) {
    const auto* ext = static_cast<const mailimap_extension_data*>(clist_content(it));
    // Extension data of every kind shares this list, so both owner and type must match before
    // ext_data may be cast.
    if (ext->ext_extension != &mailimap_extension_condstore || ext->ext_type != MAILIMAP_CONDSTORE_TYPE_RESP_TEXT_CODE)
      continue;
    const auto* code = static_cast<const mailimap_condstore_resptextcode*>(ext->ext_data);
    if (code == nullptr) continue;
    if (code->cs_type == MAILIMAP_CONDSTORE_RESPTEXTCODE_HIGHESTMODSEQ) value = code->cs_data.cs_modseq_value;
    if (code->cs_type == MAILIMAP_CONDSTORE_RESPTEXTCODE_NOMODSEQ) value.reset();
  }
  return value;
}

// Restores the time limit of the session when a step with a tighter one ends.
class ScopedDeadline {
 public:
  // Can only tighten the limit: with 10 s left on the session's deadline and a step limit of 30 s,
  // the 10 s stay. The transport is held by reference and must outlive this object.
  ScopedDeadline(net::Transport& t, std::chrono::milliseconds limit) : t_(t), old_(t.deadline()) {
    const auto until = net::Clock::now() + limit;
    t_.set_deadline(old_ && *old_ < until ? *old_ : until);
  }
  ~ScopedDeadline() { t_.set_deadline(old_); }
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

 private:
  net::Transport& t_;
  std::optional<net::Clock::time_point> old_;
};

}  // namespace

// Builds the session from the inside out: the guard, the stream that uses transport and guard,
// then libetpan's session on that stream. The stream keeps working after the two are moved into
// the ImapSession, because moving a unique_ptr leaves the object at its address.
Result<std::unique_ptr<ImapSession>> ImapSession::over(std::unique_ptr<net::Transport> transport) {
  auto guard = std::make_unique<AnswerGuard>();
  // The empty command stands for the greeting, which answers no command; set_stall_notice tells it
  // by that.
  guard->begin("", std::nullopt, net::Clock::now());
  mailstream* stream = open_mailstream(*transport, *guard);
  if (stream == nullptr) return fail("out of memory");
  mailimap* imap = mailimap_new(0, nullptr);
  if (imap == nullptr) {
    // No libetpan session owns the stream yet, so it has to be closed by hand.
    mailstream_close(stream);
    return fail("out of memory");
  }
  imap->imap_stream = stream;
  transport->set_read_limit(kDefaultReadLimit);
  return std::unique_ptr<ImapSession>(new ImapSession(std::move(transport), std::move(guard), imap));
}

// Takes ownership of `imap`, which already carries its open stream; the destructor releases both.
ImapSession::ImapSession(std::unique_ptr<net::Transport> transport, std::unique_ptr<AnswerGuard> guard, mailimap* imap)
    : transport_(std::move(transport)), guard_(std::move(guard)), imap_(imap) {}

// Stream and libetpan session go in the body, before the members are destroyed, so the transport
// and guard still exist while the stream closes. The stream is already null after a logout.
ImapSession::~ImapSession() {
  // mailimap_free would send LOGOUT and wait for its answer; dropping a session only closes it.
  if (imap_->imap_stream != nullptr) {
    mailstream_close(imap_->imap_stream);
    // Cleared so that mailimap_free neither talks over the closed stream nor closes it again.
    imap_->imap_stream = nullptr;
  }
  mailimap_free(imap_);
}

// Has to run before the first byte of a command is sent. A leftover imap_response would make
// imap_failure report the previous command's text for this one's failure. `sent_bytes` is what run
// counts as literal bytes.
void ImapSession::begin_command(std::string command, std::optional<std::uint64_t> streamed_body,
                                std::uint64_t sent_bytes) {
  imap_->imap_response = nullptr;
  guard_->begin(std::move(command), streamed_body, net::Clock::now(), sent_bytes);
}

// What the guard refused, or the end of the stream, comes before whatever libetpan made of it.
Error ImapSession::failure(int code) const {
  if (guard_->error()) return *guard_->error();
  return imap_failure(imap_, code, *transport_);
}

void ImapSession::set_stall_notice(std::chrono::milliseconds after,
                                   std::function<void(std::optional<std::string>)> notice) {
  if (!notice) {
    transport_->set_stall_notice(after, nullptr);
    return;
  }
  // The callback holds the guard's own address, not the session's; the guard stays put on the heap
  // for as long as the session lives.
  const AnswerGuard* guard = guard_.get();
  // The notice runs inside libetpan's read: nothing may leave it as an exception.
  transport_->set_stall_notice(after, [guard, notice = std::move(notice)](bool stalled) {
    try {
      if (!stalled) return notice(std::nullopt);
      // A literal under way is asked about first, since the bytes still missing say more than the
      // command's name.
      if (guard->literal_left() > 0)
        return notice(fmt::format("the rest of a message ({} bytes to go)", guard->literal_left()));
      if (guard->command().empty()) return notice(std::string("the server's greeting"));
      notice(fmt::format("the answer to {}", guard->command()));
    } catch (const std::exception& e) {
      log::warn(log::kImap, "could not tell of a stalled read: {}", e.what());
    }
  });
}

// Turns a folder name into what run writes. A quoted piece already includes its quotes and
// escapes; a literal piece is the bare bytes, and run announces their count.
Result<ImapSession::Piece> ImapSession::mailbox_piece(std::string_view mailbox) const {
  const auto form = string_form(mailbox);
  if (!form) return fail("a folder name cannot hold a line break or NUL byte");
  if (*form == StringForm::kLiteral) return Piece{std::string(mailbox), true};
  return Piece{quoted(mailbox), false};
}

// Writes one command and reads its answer. Nothing is put between the pieces, so they must bring
// their own blanks: {"CREATE "} and a quoted name give the tag, then CREATE "Work" and the line
// end. Errors return at once, which can leave a command half sent.
Result<void> ImapSession::run(const std::vector<Piece>& pieces) {
  std::uint64_t literals = 0;
  for (const Piece& p : pieces)
    if (p.literal) literals += p.text.size();
  // Only the first piece names the command, so folder names stay out of stall notices: "CREATE "
  // becomes "CREATE".
  begin_command(pieces.empty() ? std::string() : command_name(pieces.front().text), std::nullopt, literals);
  mailstream* s = imap_->imap_stream;
  if (const int r = mailimap_send_current_tag(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  for (const Piece& p : pieces) {
    if (p.literal) {
      // A synchronizing literal (RFC 3501 section 4.3): announce, wait for "+", then send.
      const std::string count = fmt::format("{{{}}}\r\n", p.text.size());
      // An 8-byte name is announced as {8}. The flush matters: left in the buffer, the
      // announcement would never reach the server, and both sides would wait for each other.
      if (mailstream_write(s, count.data(), count.size()) < 0 || mailstream_flush(s) < 0)
        return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
      if (mailimap_read_line(imap_) == nullptr) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
      // Instead of "+" the server may answer the command right away, for instance with NO. That
      // answer is read in full and the literal stays unsent.
      if (imap_->imap_stream_buffer->len == 0 || imap_->imap_stream_buffer->str[0] != '+') {
        mailimap_response* raw = nullptr;
        const int r = mailimap_parse_response(imap_, &raw);
        // Owns the parsed answer before the code is looked at, so it is freed on the error path
        // too.
        ResponsePtr response(raw);
        // A NO that parsed well leaves no error code. The custom command code stands in, and
        // imap_failure then builds its message from the answer's text.
        return std::unexpected(failure(r != MAILIMAP_NO_ERROR ? r : MAILIMAP_ERROR_CUSTOM_COMMAND));
      }
    }
    if (mailstream_write(s, p.text.data(), p.text.size()) < 0) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  }
  if (mailstream_write(s, "\r\n", 2) < 0 || mailstream_flush(s) < 0)
    return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  // mailimap_parse_response starts from a line already in the stream buffer, so the first one must
  // be read beforehand.
  if (mailimap_read_line(imap_) == nullptr) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  mailimap_response* raw = nullptr;
  const int r = mailimap_parse_response(imap_, &raw);
  ResponsePtr response(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  // Parsing succeeds for a NO as well; only the status word tells whether the command was carried
  // out.
  if (tagged_status(*response) != MAILIMAP_RESP_COND_STATE_OK)
    return std::unexpected(failure(MAILIMAP_ERROR_CUSTOM_COMMAND));
  return {};
}

// ---- commands ------------------------------------------------------------------------------

Result<std::set<std::string>> ImapSession::capabilities() {
  begin_command("CAPABILITY");
  mailimap_capability_data* raw = nullptr;
  const int r = mailimap_capability(imap_, &raw);
  CapabilityPtr caps(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  std::set<std::string> names;
  if (caps == nullptr || caps->cap_list == nullptr) return names;
  for (clistiter* it = clist_begin(caps->cap_list); it != nullptr; it = clist_next(it)) {
    const auto* c = static_cast<const struct mailimap_capability*>(clist_content(it));
    // Mechanisms are stored without their prefix, so "plain" goes in as "AUTH=PLAIN" while an
    // ordinary "idle" becomes "IDLE". An answer without a list gives an empty set, not an error.
    if (c->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && c->cap_data.cap_auth_type != nullptr) {
      names.insert("AUTH=" + upper(c->cap_data.cap_auth_type));
    } else if (c->cap_type == MAILIMAP_CAPABILITY_NAME && c->cap_data.cap_name != nullptr) {
      names.insert(upper(c->cap_data.cap_name));
    }
  }
  return names;
}

Result<std::optional<PersonalNamespace>> ImapSession::personal_namespace() {
  begin_command("NAMESPACE");
  mailimap_namespace_data* raw = nullptr;
  const int r = mailimap_namespace(imap_, &raw);
  NamespacePtr data(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  if (data == nullptr || data->ns_personal == nullptr || data->ns_personal->ns_data_list == nullptr)
    return std::nullopt;
  // Only the first entry counts: (("INBOX." ".")) gives the prefix "INBOX." and the delimiter '.'.
  // A NIL delimiter arrives as a zero character and stays none.
  clistiter* first = clist_begin(data->ns_personal->ns_data_list);
  if (first == nullptr) return std::nullopt;
  const auto* info = static_cast<const mailimap_namespace_info*>(clist_content(first));
  if (info == nullptr || info->ns_prefix == nullptr) return std::nullopt;
  PersonalNamespace out{info->ns_prefix, std::nullopt};
  if (info->ns_delimiter != '\0') out.delimiter = info->ns_delimiter;
  return out;
}

Result<std::vector<ListedMailbox>> ImapSession::list(std::string_view reference, std::string_view pattern) {
  // libetpan quotes these itself, without refusing line breaks.
  if (!can_send(reference) || !can_send(pattern)) return fail("a folder name cannot hold a line break or NUL byte");
  begin_command("LIST");
  clist* raw = nullptr;
  // The views need not end in a NUL, so they are copied; the temporaries live until the call
  // returns.
  const int r = mailimap_list(imap_, std::string(reference).c_str(), std::string(pattern).c_str(), &raw);
  ListResultPtr result(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  std::vector<ListedMailbox> out;
  if (result == nullptr) return out;
  // libetpan's names end at a NUL byte; the guard kept, in order, each string that held one.
  const std::vector<std::string>& with_nul = guard_->strings_with_nul();
  // Walks the kept strings alongside the folders and moves on only at a match, so each is used at
  // most once. A kept "a", NUL, "b" compares as "a"; when libetpan's name is "a", all three bytes
  // replace it.
  std::size_t next_with_nul = 0;
  for (clistiter* it = clist_begin(result.get()); it != nullptr; it = clist_next(it)) {
    const auto* mb = static_cast<const mailimap_mailbox_list*>(clist_content(it));
    ListedMailbox m;
    m.name = mb->mb_name != nullptr ? mb->mb_name : "";
    if (next_with_nul < with_nul.size() && std::string_view(with_nul[next_with_nul].c_str()) == m.name)
      m.name = with_nul[next_with_nul++];
    if (mb->mb_delimiter != '\0') m.delimiter = mb->mb_delimiter;
    m.attributes = mailbox_attributes(mb->mb_flag);
    out.push_back(std::move(m));
  }
  return out;
}

Result<void> ImapSession::create(std::string_view mailbox) {
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  // The blank after the verb is part of the piece, as run adds none.
  return run({{"CREATE "}, name});
}

Result<void> ImapSession::subscribe(std::string_view mailbox) {
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  return run({{"SUBSCRIBE "}, name});
}

// Shared by SELECT and EXAMINE, which differ only in the verb. The name is checked first, so a
// refused one leaves the selected folder and its record untouched.
Result<SelectedMailbox> ImapSession::open_mailbox(const char* verb, std::string_view mailbox, bool condstore) {
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  // A fresh record for what the answer tells of the folder; libetpan fills it while parsing.
  if (imap_->imap_selection_info != nullptr) mailimap_selection_info_free(imap_->imap_selection_info);
  // Without a new record, an answer lacking EXISTS or UIDNEXT would show the previous folder's
  // numbers. Assigning straight after the free also leaves null, not a stale pointer, when the
  // allocation fails.
  imap_->imap_selection_info = mailimap_selection_info_new();
  if (imap_->imap_selection_info == nullptr) return fail("out of memory");
  std::vector<Piece> pieces{{std::string(verb) + " "}, name};
  if (condstore) pieces.push_back({" (CONDSTORE)"});
  if (auto r = run(pieces); !r) {
    // The server has left the previous folder either way (RFC 3501 section 6.3.1).
    imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
    return std::unexpected(std::move(r).error());
  }
  // run writes the command itself, so libetpan's idea of the state has to be set by hand, here and
  // on failure.
  imap_->imap_state = MAILIMAP_STATE_SELECTED;
  const mailimap_selection_info* info = imap_->imap_selection_info;
  SelectedMailbox out;
  // The separate flag tells an empty folder (EXISTS 0) from an answer without EXISTS. UIDNEXT
  // needs no flag, since a real one is never 0.
  if (info->sel_has_exists) out.exists = info->sel_exists;
  if (info->sel_uidnext != 0) out.uidnext = info->sel_uidnext;
  out.uidvalidity = info->sel_uidvalidity;
  if (condstore) out.highest_modseq = highest_modseq(imap_->imap_response_info);
  return out;
}

Result<SelectedMailbox> ImapSession::select(std::string_view mailbox, bool condstore) {
  return open_mailbox("SELECT", mailbox, condstore);
}

Result<SelectedMailbox> ImapSession::examine(std::string_view mailbox, bool condstore) {
  return open_mailbox("EXAMINE", mailbox, condstore);
}

// Each step sits in its own block, so its ScopedDeadline ends before the next begins and one slow
// step does not use up another's time. The wait itself runs under `until` alone.
Result<IdleOutcome> ImapSession::wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake,
                                              const std::optional<MailboxMark>& inbox_seen) {
  MailboxMark now;
  {
    ScopedDeadline limit(*transport_, kIdleSelectLimit);
    now = mark_of(TOVREL_TRY(select("INBOX", /*condstore=*/false)));
  }
  // Differs also when only one side has a value. With UIDNEXT 120 seen before and 121 now, mail
  // came in between. The zeroes in the log line merely print a missing value.
  if (inbox_seen && *inbox_seen != now) {
    log::debug(log::kImap, "idle: the inbox changed since it was synchronised (UIDNEXT {} -> {}, EXISTS {} -> {})",
               inbox_seen->uidnext.value_or(0), now.uidnext.value_or(0), inbox_seen->exists.value_or(0),
               now.exists.value_or(0));
    return IdleOutcome::kChanged;
  }
  {
    ScopedDeadline limit(*transport_, kIdleStartLimit);
    begin_command("IDLE");
    if (const int r = mailimap_idle(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  }
  log::debug(log::kImap, "idle: waiting for {} ms", wait.count());

  // libetpan may already hold bytes it read after the continuation, and TLS may hold
  // decrypted ones; the socket shows neither.
  IdleOutcome outcome = IdleOutcome::kTimedOut;
  // Fixed once, so that going round the loop again after a wake signal taken elsewhere does not
  // lengthen the wait.
  const auto until = net::Clock::now() + wait;
  if (imap_->imap_stream->read_buffer_len != 0 || transport_->has_pending()) {
    outcome = IdleOutcome::kChanged;
  } else {
    // Repeats only for such a lost wake signal; a timeout falls through to the break with the
    // outcome still kTimedOut.
    while (true) {
      const auto ready = transport_->wait_readable(wake.fd(), until);
      if (ready == net::Transport::Ready::kData) {
        log::debug(log::kImap, "idle: the server sent news");
        outcome = IdleOutcome::kChanged;
      } else if (ready == net::Transport::Ready::kWoken) {
        if (!wake.consume()) continue;  // another waiter took it
        outcome = IdleOutcome::kWoken;
      } else if (ready == net::Transport::Ready::kFailed) {
        // Leaves without DONE, so the server is still in IDLE and the session cannot take another
        // command.
        return std::unexpected(Error::connection("could not wait for the server"));
      }
      break;
    }
  }

  {
    ScopedDeadline limit(*transport_, kIdleDoneLimit);
    // DONE is sent after a change, a timeout and a wake alike, because the server takes no other
    // command until IDLE ends. Reading its answer also takes in the untagged data that ended the
    // wait.
    begin_command("DONE");
    if (const int r = mailimap_idle_done(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  }
  log::debug(log::kImap, "idle: DONE answered");
  // News that came in while the wait was being ended counts as news.
  const mailimap_selection_info* sel = imap_->imap_selection_info;
  const mailimap_response_info* info = imap_->imap_response_info;
  // Overrides a timeout or a wake: if an EXPUNGE arrives just after the time ran out, its list
  // holds one entry and the caller hears kChanged. Either record may be null, hence the checks.
  if (outcome != IdleOutcome::kChanged &&
      ((sel != nullptr && (sel->sel_has_exists || sel->sel_has_recent)) ||
       (info != nullptr && ((info->rsp_expunged != nullptr && clist_count(info->rsp_expunged) > 0) ||
                            (info->rsp_fetch_list != nullptr && clist_count(info->rsp_fetch_list) > 0))))) {
    outcome = IdleOutcome::kChanged;
  }
  return outcome;
}

Result<void> ImapSession::logout() {
  begin_command("LOGOUT");
  // mailimap_logout closes the stream whatever the answer.
  const int r = mailimap_logout(imap_);
  // failure may still ask the transport here: the stream is closed, but the session owns the
  // transport until it is destroyed.
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  return {};
}

}  // namespace tovrel::imap
