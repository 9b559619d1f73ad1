#include "imap/session/session.h"

#include <fmt/format.h>
#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "imap/session/etpan_owners.h"
#include "imap/session/imap_error.h"
#include "imap/session/imap_string.h"

// The fetches and the search of a selected folder.
namespace tovrel::imap {
namespace {

void free_string(void* p, void*) { std::free(p); }

// Adds `item` (taken over, also when adding fails) to the items of a FETCH; false when it is
// missing or could not be added.
bool add_item(mailimap_fetch_type& type, mailimap_fetch_att* item) {
  FetchAttPtr owned(item);
  if (owned == nullptr || mailimap_fetch_type_new_fetch_att_list_add(&type, owned.get()) != 0) return false;
  owned.release();
  return true;
}

// BODY.PEEK[HEADER.FIELDS (names)], or nullptr when libetpan could not allocate. Each libetpan
// constructor takes over its argument only when it succeeds.
mailimap_fetch_att* header_fields_item(const std::vector<std::string>& names) {
  clist* list = clist_new();
  if (list == nullptr) return nullptr;
  auto drop_list = [&] {
    clist_foreach(list, free_string, nullptr);
    clist_free(list);
    return nullptr;
  };
  for (const std::string& name : names) {
    char* copy = strdup(name.c_str());
    if (copy == nullptr || clist_append(list, copy) != 0) {
      std::free(copy);
      return drop_list();
    }
  }
  mailimap_header_list* header_list = mailimap_header_list_new(list);
  if (header_list == nullptr) return drop_list();
  mailimap_section* section = mailimap_section_new_header_fields(header_list);
  if (section == nullptr) {
    mailimap_header_list_free(header_list);
    return nullptr;
  }
  mailimap_fetch_att* item = mailimap_fetch_att_new_body_peek_section(section);
  if (item == nullptr) mailimap_section_free(section);
  return item;
}

std::vector<FetchedMessage> messages_of(const clist* list) {
  std::vector<FetchedMessage> out;
  if (list == nullptr) return out;
  for (clistiter* it = clist_begin(const_cast<clist*>(list)); it != nullptr; it = clist_next(it)) {
    out.push_back(fetched_message_of(*static_cast<const mailimap_msg_att*>(clist_content(it))));
  }
  return out;
}

// A body download: libetpan hands each piece of a BODY[] section to on_body as it reads it,
// and the whole message (without the section, which it no longer holds) to on_message. No
// exception may cross libetpan's C frames, so both catch everything and keep it as an error.
struct BodyDownload {
  const MessageHandler* handler;
  bool split = false;            // HEADER and TEXT come as two sections: the text goes apart
  std::size_t room = 0;          // bytes to make room for at each message's start (0: none)
  std::string body;              // the current message's section so far (its header, when split)
  std::string text;              // the current message's TEXT section, when split
  std::optional<Error> failure;  // the first error; later messages are skipped

  static bool is_text(const mailimap_msg_att_body_section* section) {
    const mailimap_section_spec* spec =
        section != nullptr && section->sec_section != nullptr ? section->sec_section->sec_spec : nullptr;
    return spec != nullptr && spec->sec_type == MAILIMAP_SECTION_SPEC_SECTION_MSGTEXT &&
           spec->sec_data.sec_msgtext != nullptr &&
           spec->sec_data.sec_msgtext->sec_type == MAILIMAP_SECTION_MSGTEXT_TEXT;
  }
  static bool on_body(int /*att_type*/, mailimap_msg_att_body_section* section, const char* bytes, size_t length,
                      void* context) {
    auto* self = static_cast<BodyDownload*>(context);
    try {
      std::string& into = self->split && is_text(section) ? self->text : self->body;
      if (into.empty() && self->room > into.capacity()) make_room(into, self->room);
      into.append(bytes, length);
    } catch (...) {
      if (!self->failure) self->failure = Error::make("out of memory");
    }
    return true;  // taken: libetpan keeps no copy
  }
  static void on_message(mailimap_msg_att* att, void* context) {
    auto* self = static_cast<BodyDownload*>(context);
    std::string body = std::move(self->body);
    std::string text = std::move(self->text);
    self->body.clear();
    self->text.clear();
    if (att == nullptr || self->failure) return;
    try {
      FetchedMessage m = fetched_message_of(*att);
      // Whatever order the server sent them in, the header comes first. NIL and an empty
      // literal alike mean the server sent no body.
      body += text;
      // What libetpan kept of a section is not the body: the handler took it.
      m.section = body.empty() ? std::nullopt : std::make_optional(std::move(body));
      if (auto r = (*self->handler)(std::move(m)); !r) self->failure = std::move(r).error();
    } catch (const std::exception& e) {
      self->failure = Error::make(e.what());
    } catch (...) {
      self->failure = Error::make("the message handler failed");
    }
  }
  static void no_progress(size_t, size_t, void*) {}
  // A message that grows by doubling is briefly held one and a half times over, and ends in
  // up to twice the room it needs. Room that cannot be had now is no error: the append
  // still grows the string as it needs, and fails there when memory is really short.
  static void make_room(std::string& s, std::size_t bytes) {
    try {
      s.reserve(bytes);
    } catch (...) {
    }
  }
};

// Messages reported at least this large are gathered in room made at their start; a server's
// report above the cap makes room for the cap (the message still grows past it if it must).
constexpr std::uint64_t kRoomFrom = 1 << 20;
constexpr std::uint64_t kRoomAtMost = std::uint64_t{256} << 20;
// The header fields of a summary sent ahead may be this large each (a Message-ID is a line).
constexpr std::uint64_t kSummarySection = 64 << 10;

// Hooks a body download into libetpan for the lifetime of the object.
class ScopedBodyHandlers {
 public:
  ScopedBodyHandlers(mailimap* imap, BodyDownload& d) : imap_(imap) {
    mailimap_set_msg_body_handler(imap_, &BodyDownload::on_body, &d);
    // libetpan calls the per-message handler only while a progress callback is set.
    mailimap_set_progress_callback(imap_, &BodyDownload::no_progress, nullptr, nullptr);
    mailimap_set_msg_att_handler(imap_, &BodyDownload::on_message, &d);
  }
  ~ScopedBodyHandlers() {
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

Result<std::vector<FetchedMessage>> ImapSession::fetch(const SequenceSet& set, bool by_uid, mailimap_fetch_type* type,
                                                       std::optional<std::uint64_t> changed_since) {
  if (set.empty()) return std::vector<FetchedMessage>{};
  ImapSetPtr etpan_set = set.to_etpan();
  if (etpan_set == nullptr) return fail("out of memory");
  TOVREL_TRY(begin_command(by_uid ? "UID FETCH" : "FETCH"));
  clist* raw = nullptr;
  int r;
  if (changed_since) {
    r = by_uid ? mailimap_uid_fetch_changedsince(imap_, etpan_set.get(), type, *changed_since, &raw)
               : mailimap_fetch_changedsince(imap_, etpan_set.get(), type, *changed_since, &raw);
  } else {
    r = by_uid ? mailimap_uid_fetch(imap_, etpan_set.get(), type, &raw)
               : mailimap_fetch(imap_, etpan_set.get(), type, &raw);
  }
  FetchListPtr list(raw);
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  return messages_of(list.get());
}

Result<std::vector<FetchedMessage>> ImapSession::uid_fetch_flags(const SequenceSet& uids,
                                                                 std::optional<std::uint64_t> changed_since) {
  FetchTypePtr type(mailimap_fetch_type_new_fetch_att_list_empty());
  if (type == nullptr || !add_item(*type, mailimap_fetch_att_new_uid()) ||
      !add_item(*type, mailimap_fetch_att_new_flags()))
    return fail("out of memory");
  return fetch(uids, /*by_uid=*/true, type.get(), changed_since);
}

Result<std::vector<FetchedMessage>> ImapSession::fetch_summaries(const SequenceSet& set, const SummaryItems& items) {
  FetchTypePtr type(mailimap_fetch_type_new_fetch_att_list_empty());
  if (type == nullptr) return fail("out of memory");
  bool ok = add_item(*type, mailimap_fetch_att_new_uid()) && add_item(*type, mailimap_fetch_att_new_flags()) &&
            add_item(*type, mailimap_fetch_att_new_rfc822_size());
  if (ok && items.internal_date) ok = add_item(*type, mailimap_fetch_att_new_internaldate());
  if (ok && !items.header_fields.empty()) {
    // libetpan writes header names as atoms or quoted strings without refusing line breaks.
    for (const std::string& h : items.header_fields) {
      if (!can_send(h)) return fail("a header name cannot hold a line break or NUL byte");
    }
    ok = add_item(*type, header_fields_item(items.header_fields));
  }
  if (!ok) return fail("out of memory");
  return fetch(set, items.by_uid, type.get(), std::nullopt);
}

Result<void> ImapSession::uid_fetch_bodies(const SequenceSet& uids, const MessageHandler& handler,
                                           std::uint64_t largest) {
  if (uids.empty()) return {};
  TOVREL_TRY(send_body_fetch({uids, std::nullopt, largest}));
  return read_body_fetch(handler);
}

Result<void> ImapSession::send_body_fetch(const BodyRequest& request) {
  if (request.uids.empty()) return fail("a body download needs at least one UID");
  // The items are fixed text.
  const std::string items =
      request.text_bytes
          ? fmt::format("UID FLAGS INTERNALDATE BODY.PEEK[HEADER] BODY.PEEK[TEXT]<0.{}>", *request.text_bytes)
          : std::string("UID FLAGS INTERNALDATE BODY.PEEK[]");
  return send_fetch_ahead(request.uids, items, {0, request.text_bytes.has_value(), request.largest});
}

Result<void> ImapSession::send_summary_fetch(const SequenceSet& uids, const std::vector<std::string>& header_fields) {
  if (uids.empty()) return fail("a summary download needs at least one UID");
  // Each name as an atom where it can be one, as libetpan writes them, else quoted.
  auto atom_char = [](char c) {
    return c > ' ' && c < 0x7f && std::string_view("(){%*\"\\]").find(c) == std::string_view::npos;
  };
  std::string names;
  for (const std::string& h : header_fields) {
    if (string_form(h) != StringForm::kQuoted) return fail("a header name must be 7-bit text without line breaks");
    if (!names.empty()) names += ' ';
    names += !h.empty() && std::all_of(h.begin(), h.end(), atom_char) ? h : quoted(h);
  }
  const std::string items =
      header_fields.empty() ? std::string("UID FLAGS RFC822.SIZE INTERNALDATE")
                            : fmt::format("UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS ({})]", names);
  return send_fetch_ahead(uids, items, {0, false, kSummarySection});
}

Result<void> ImapSession::send_fetch_ahead(const SequenceSet& uids, std::string_view items, SentFetch sent) {
  if (imap_->imap_state != MAILIMAP_STATE_SELECTED) return std::unexpected(failure(MAILIMAP_ERROR_BAD_STATE));
  // The set is digits, ":", "," and "*" only.
  const std::string command = fmt::format("UID FETCH {} ({})\r\n", uids.text(), items);
  if (const int r = mailimap_send_current_tag(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  mailstream* s = imap_->imap_stream;
  if (mailstream_write(s, command.data(), command.size()) < 0 || mailstream_flush(s) < 0)
    return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  sent.tag = imap_->imap_tag;
  sent_ahead_.push_back(sent);
  return {};
}

Result<void> ImapSession::read_body_fetch(const MessageHandler& handler) {
  if (sent_ahead_.empty()) return fail("no body download waits for its answer");
  const SentFetch sent = sent_ahead_.front();
  sent_ahead_.pop_front();
  // The guard sees the bytes of the answers after this one too as they are read ahead: a
  // message of a later download may announce itself while this answer is read.
  std::uint64_t largest = sent.largest;
  for (const SentFetch& later : sent_ahead_) {
    // 0 is "unknown", which allows the most.
    largest = largest == 0 || later.largest == 0 ? 0 : std::max(largest, later.largest);
  }
  begin_answer("UID FETCH", largest);

  BodyDownload download{&handler, sent.split};
  if (sent.largest >= kRoomFrom) download.room = static_cast<std::size_t>(std::min(sent.largest, kRoomAtMost));
  int r = MAILIMAP_NO_ERROR;
  mailimap_response* raw = nullptr;
  {
    ScopedBodyHandlers hooks(imap_, download);
    // libetpan takes a tagged answer for its last command's only: this one is an earlier's.
    const int last_tag = imap_->imap_tag;
    imap_->imap_tag = sent.tag;
    if (mailimap_read_line(imap_) == nullptr) {
      r = MAILIMAP_ERROR_STREAM;
    } else {
      r = mailimap_parse_response(imap_, &raw);
    }
    imap_->imap_tag = last_tag;
  }
  ResponsePtr response(raw);
  // Anything libetpan kept of the messages beside what the handlers took.
  if (imap_->imap_response_info != nullptr)
    FetchListPtr kept(std::exchange(imap_->imap_response_info->rsp_fetch_list, nullptr));
  if (r == MAILIMAP_NO_ERROR && tagged_status(*response) != MAILIMAP_RESP_COND_STATE_OK) r = MAILIMAP_ERROR_UID_FETCH;
  if (r != MAILIMAP_NO_ERROR) {
    Error e = failure(r);
    if (e.is_connection()) sent_ahead_.clear();  // nothing more will be read
    return std::unexpected(std::move(e));
  }
  if (download.failure) return std::unexpected(std::move(*download.failure));
  return {};
}

Result<std::vector<std::uint32_t>> ImapSession::uid_search_text(std::string_view key, std::string_view text) {
  const auto form = string_form(text);
  if (!form) return fail("a search text cannot hold a line break or NUL byte");
  const bool seven_bit =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::vector<Piece> pieces;
  pieces.push_back({fmt::format("UID SEARCH {}{} ", seven_bit ? "" : "CHARSET UTF-8 ", key), false});
  if (seven_bit && *form != StringForm::kLiteral) {
    pieces.push_back({quoted(text), false});
  } else {
    pieces.push_back({std::string(text), true});
  }
  TOVREL_TRY(run(pieces));
  return take_search_result();
}

Result<std::vector<std::uint32_t>> ImapSession::uid_search(const SequenceSet& uids) {
  if (uids.empty()) return std::vector<std::uint32_t>{};
  ImapSetPtr set = uids.to_etpan();
  if (set == nullptr) return fail("out of memory");
  SearchKeyPtr key(mailimap_search_key_new_uid(set.get()));
  if (key == nullptr) return fail("out of memory");
  set.release();  // the key owns it now
  TOVREL_TRY(begin_command("UID SEARCH"));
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

}  // namespace tovrel::imap
