/*
 * Turns a draft into the finished text of a mail by building a GMime object tree and writing it
 * out once. Headers come first, then the body as plain text beside HTML, with pictures grouped
 * around the HTML and attachments wrapped around the whole. Two forms share this path: a given
 * Message-ID selects the drafts-folder copy, its absence the one to be sent. Smart pointers own
 * the objects in the builder, so an early return on an error releases them; a container takes its
 * own reference to what is added to it.
 */
#include "drafts/outgoing_message.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <gmime/gmime.h>

#include "db/reply_refs.h"
#include "drafts/address_list.h"
#include "drafts/html_body.h"
#include "drafts/text_bits.h"
#include "lib/base64.h"
#include "lib/message_ids.h"
#include "lib/read_file.h"
#include "lib/text.h"
#include "parse/gmime_owners.h"
#include "parse/parser_options.h"

namespace tovrel::drafts {
namespace {

using parse::GCharPtr;
using parse::MimeMessage;
using MimeObject = std::unique_ptr<GMimeObject, parse::GObjectDeleter>;
using FormatOptions = std::unique_ptr<GMimeFormatOptions, parse::Deleter<g_mime_format_options_free>>;

// Header text as one line: each run of CR and LF becomes one blank, so text from the composer
// or a stored message can never end the header it is put into and start another.
std::string one_line(std::string_view text) {
  // "Hi\r\nBcc: x" becomes "Hi Bcc: x", which stays inside its own header.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// A media type the builder takes: two RFC 2045 tokens around one '/'.
bool is_media_type(std::string_view type) {
  // Only the first '/' is let through as the separator. A second one, as in `image/a/b`, is among
  // the refused characters below.
  const auto slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    const unsigned char c = type[i];
    if (i == slash) continue;
    if (c <= 32 || c >= 127 ||
        std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// A type that fails the check falls back to plain bytes instead of stopping the message. A picture
// whose URI header carried a parameter, such as `image/png;charset=x`, ends up here as
// `application/octet-stream`. The caller owns the returned part.
GMimePart* new_part(std::string_view media_type) {
  const std::string type = is_media_type(media_type) ? std::string(media_type) : "application/octet-stream";
  const auto slash = type.find('/');
  return g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str());
}

// Body text gets the encoding that suits it (7-bit, quoted-printable or base64, so every line
// stays short); files and pictures always go as base64, which carries their bytes unchanged
// (a 7-bit file part would have its line ends rewritten to CR LF on the way).
enum class Payload { kText, kFile };

// The stream takes a copy of `bytes`, so the caller's buffer may go afterwards. The part keeps the
// wrapper and the wrapper keeps the stream, which is why both local references are dropped here.
// The content has to be set before the encoding is chosen, because the choice for text is made by
// scanning it.
void set_content(GMimePart* part, std::string_view bytes, Payload kind) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, wrapper);
  g_object_unref(wrapper);
  g_object_unref(stream);
  g_mime_part_set_content_encoding(
      part, kind == Payload::kFile ? GMIME_CONTENT_ENCODING_BASE64
                                   : g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
}

// A picture's bytes, decoded once straight into the buffer its part's stream owns, so a large
// pasted picture is held decoded only there while the message is written.
Result<void> set_picture(GMimePart* part, const InlineImage& image) {
  GByteArray* bytes = g_byte_array_sized_new(static_cast<guint>(image.size));
  // The call above only reserves room and leaves the length at 0; this sets the length that the
  // decoder's span is made from.
  g_byte_array_set_size(bytes, static_cast<guint>(image.size));
  // The payload was checked when the picture was taken out of the HTML; this cannot fail
  // unless the text changed in between.
  if (!base64_decode_into(image.encoded, std::span(bytes->data, bytes->len))) {
    // No stream has taken the array yet, so it must be released by hand on this path.
    g_byte_array_unref(bytes);
    return fail("a picture in the message could not be decoded");
  }
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
  // A stream made from an existing array does not own it by default. With this flag the array is
  // freed along with the stream; without it the decoded picture would leak.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), TRUE);
  GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, wrapper);
  g_object_unref(wrapper);
  g_object_unref(stream);
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return {};
}

// The caller receives the only reference and has to release it. The charset is declared as UTF-8
// but the text is not converted, so it must already be UTF-8.
GMimeObject* text_part(const char* subtype, std::string_view text) {
  GMimePart* part = new_part(std::string("text/") + subtype);
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  set_content(part, text, Payload::kText);
  return GMIME_OBJECT(part);
}

// A null name yields a bare address without a display part. The list takes its own reference, so
// the local one is dropped after adding.
void add_mailbox(InternetAddressList* list, const Mailbox& m) {
  const std::string name = one_line(m.name);
  InternetAddress* address = internet_address_mailbox_new(name.empty() ? nullptr : name.c_str(), m.email.c_str());
  internet_address_list_add(list, address);
  g_object_unref(address);
}

// Attachments are read from disk when the message is built, since the draft holds only their
// paths. The name goes into the error so that the user can tell which file is meant.
Result<std::string> read_attachment(const FileAtt& att) {
  return in_context(read_whole_file(att.path), [&] { return "Cannot read attachment " + att.name; });
}

}  // namespace

// `sender` has to be a bare address: everything behind its last '@' becomes the domain, so a
// closing '>' would be carried along. The time and the 64 random bits together keep ids apart,
// even for two messages made in the same millisecond.
std::string make_message_id(std::string_view sender) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::uint64_t random = random_u64();
  const auto at = sender.rfind('@');
  const std::string_view domain = at == std::string_view::npos ? "mailclient.local" : sender.substr(at + 1);
  return fmt::format("<{}.{:016x}@{}>", ms, random, domain);
}

// A conversation id is a decimal account id, a colon and the thread's key. It is split at the
// first colon, so "12:a:b" means account 12 and key "a:b".
std::optional<ReplyHeaders> load_reply_headers(db::Connection& conn, std::string_view conv) {
  const auto colon = conv.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::int64_t account = 0;
  const auto acc = conv.substr(0, colon);
  const auto [end, ec] = std::from_chars(acc.data(), acc.data() + acc.size(), account);
  // The number must fill the whole part before the colon, so "12x:a" and ":a" are refused.
  if (ec != std::errc() || end != acc.data() + acc.size() || acc.empty()) return std::nullopt;
  auto tip = db::load_thread_tip(conn, account, conv.substr(colon + 1));
  if (!tip || !*tip) return std::nullopt;
  // Stored ids carry no angle brackets; they are put on here and around each reference below.
  const std::string mine = "<" + (*tip)->message_id + ">";
  std::string refs;
  std::string_view words = (*tip)->refs;
  while (true) {
    const auto b = words.find_first_not_of(kAsciiBlanks);
    if (b == std::string_view::npos) break;
    words.remove_prefix(b);
    const auto e = words.find_first_of(kAsciiBlanks);
    refs += "<" + std::string(words.substr(0, e)) + "> ";
    if (e == std::string_view::npos) break;
    words.remove_prefix(e);
  }
  // The parent's own id ends the chain. Stored references "a@x b@x" and a newest message c@x give
  // "<a@x> <b@x> <c@x>"; without stored references the list is just "<c@x>".
  return ReplyHeaders{mine, refs + mine};
}

// Only the text behind the last dot counts, in any letter case: "Report.PDF" is a PDF, while
// "a.tar.gz" is looked up as "gz", which is not in the table and gets the general type.
std::string mime_for_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // The cast matters for non-ASCII names: std::tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ics", "text/calendar"},
      {"eml", "message/rfc822"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (auto [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

Result<OutgoingMessage> build_outgoing_message(const db::Account& account, const Draft& draft,
                                               const std::optional<ReplyHeaders>& reply,
                                               const std::optional<std::string>& message_id) {
  parse::parser_options();  // GMime is started once per process there
  const bool drafts_form = message_id.has_value();

  // The sender goes through text and the mailbox parser, so a bad account address is reported
  // before anything is built. Quotes are taken out of the name because one inside would end the
  // quoted part early; a blank name leaves the bare address.
  std::string from_text = account.email;
  if (!trim_ascii_blanks(account.display_name).empty()) {
    std::string name;
    for (char c : account.display_name) {
      if (c != '"') name += c;
    }
    from_text = "\"" + name + "\" <" + account.email + ">";
  }
  auto from = parse_mailbox(from_text);
  if (!from) return std::unexpected(from.error());
  const auto to = TOVREL_TRY(parse_address_list(draft.to));
  const auto cc = TOVREL_TRY(parse_address_list(draft.cc));
  const auto bcc = TOVREL_TRY(parse_address_list(draft.bcc));
  // Bcc alone is enough to send. A draft may still have no recipient at all, so its form skips
  // this test.
  if (!drafts_form && to.empty() && cc.empty() && bcc.empty()) return fail("Add at least one recipient");

  OutgoingMessage out;
  out.message_id = drafts_form ? *message_id : make_message_id(account.email);
  MimeMessage msg(g_mime_message_new(FALSE));
  GMimeObject* top = GMIME_OBJECT(msg.get());
  add_mailbox(g_mime_message_get_from(msg.get()), *from);
  g_mime_message_set_subject(msg.get(), one_line(draft.subject).c_str(), "utf-8");
  // GMime wants the id without brackets and adds them when writing, while `out.message_id` keeps
  // them for the caller.
  g_mime_message_set_message_id(msg.get(), strip_angle_brackets(one_line(out.message_id)).c_str());
  g_mime_object_append_header(top, "User-Agent", "Tovrel", nullptr);
  for (const auto& m : to) add_mailbox(g_mime_message_get_to(msg.get()), m);
  for (const auto& m : cc) add_mailbox(g_mime_message_get_cc(msg.get()), m);
  // In the sending form the Bcc addresses appear only in the envelope, so the other recipients
  // cannot see them. The drafts copy keeps the header, as it would otherwise lose what the user
  // typed.
  if (drafts_form) {
    for (const auto& m : bcc) add_mailbox(g_mime_message_get_bcc(msg.get()), m);
  }
  if (reply) {
    g_mime_object_append_header(top, "In-Reply-To", one_line(reply->in_reply_to).c_str(), nullptr);
    g_mime_object_append_header(top, "References", one_line(reply->references).c_str(), nullptr);
  }

  // The pictures point into `draft.body_html`, which stays unchanged until they have been decoded
  // below.
  const ExtractedHtml html = extract_inline_images(draft.body_html);
  GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
  // `root` owns the outermost body part and `alternative` is a plain pointer to the same object,
  // valid as long as something holds it.
  MimeObject root(GMIME_OBJECT(alternative));
  {
    MimeObject plain(text_part("plain", draft.body_text));
    // Plain text goes first because in multipart/alternative the later parts are the preferred
    // ones.
    g_mime_multipart_add(alternative, plain.get());
  }
  MimeObject html_part(text_part("html", wrap_html_body(html.html)));
  if (html.images.empty()) {
    g_mime_multipart_add(alternative, html_part.get());
  } else {
    // The HTML leads the related group, and each picture follows under the content id its `cid:`
    // reference names. The group then takes the place of the bare HTML part inside `alternative`.
    MimeObject related(GMIME_OBJECT(g_mime_multipart_new_with_subtype("related")));
    g_mime_multipart_add(GMIME_MULTIPART(related.get()), html_part.get());
    for (const auto& image : html.images) {
      MimeObject part(GMIME_OBJECT(new_part(image.type)));
      g_mime_object_set_content_id(part.get(), image.content_id.c_str());
      g_mime_object_set_disposition(part.get(), "inline");
      TOVREL_TRY(set_picture(GMIME_PART(part.get()), image));
      g_mime_multipart_add(GMIME_MULTIPART(related.get()), part.get());
    }
    g_mime_multipart_add(alternative, related.get());
  }
  if (!draft.attachments.empty()) {
    MimeObject mixed(GMIME_OBJECT(g_mime_multipart_new_with_subtype("mixed")));
    // The body goes in ahead of the files. With pictures and files the nesting is
    // mixed(alternative(plain, related(html, pictures)), files).
    g_mime_multipart_add(GMIME_MULTIPART(mixed.get()), root.get());
    for (const auto& att : draft.attachments) {
      const auto bytes = TOVREL_TRY(read_attachment(att));
      MimeObject part(GMIME_OBJECT(new_part(mime_for_file_name(att.name))));
      g_mime_object_set_disposition(part.get(), "attachment");
      g_mime_part_set_filename(GMIME_PART(part.get()), one_line(att.name).c_str());
      set_content(GMIME_PART(part.get()), bytes, Payload::kFile);
      g_mime_multipart_add(GMIME_MULTIPART(mixed.get()), part.get());
    }
    // This drops the local reference to the alternative part, which lives on inside the mixed one.
    root = std::move(mixed);
  }
  g_mime_message_set_mime_part(msg.get(), root.get());
  std::unique_ptr<GDateTime, parse::Deleter<g_date_time_unref>> now(g_date_time_new_now_utc());
  g_mime_message_set_date(msg.get(), now.get());
  if (g_mime_object_get_header(top, "MIME-Version") == nullptr)
    g_mime_object_set_header(top, "MIME-Version", "1.0", nullptr);

  FormatOptions options(g_mime_format_options_new());
  g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  g_mime_format_options_set_param_encoding_method(options.get(), GMIME_PARAM_ENCODING_METHOD_RFC2231);
  GCharPtr text(g_mime_object_to_string(top, options.get()));
  if (!text) return fail("the message could not be written");
  // The tree holds the decoded pictures and attachments; let it go before the text is copied.
  html_part.reset();
  // The message and the containers hold references of their own, so the tree is freed only once
  // all these owners have let go.
  root.reset();
  // `top` points into this message and must not be used from here on.
  msg.reset();
  out.bytes = text.get();

  out.envelope.sender = from->email;
  if (drafts_form) {
    out.envelope.recipients = {from->email};
  } else {
    // Nothing is merged across the three lists: an address in both To and Cc appears twice in the
    // envelope.
    for (const auto* list : {&to, &cc, &bcc}) {
      for (const auto& m : *list) out.envelope.recipients.push_back(m.email);
    }
  }
  return out;
}

// Relaxes the draft before handing it to the strict builder, working on a copy so that the user's
// text and attachment list stay as they are. Only the bytes are passed on; the envelope is
// dropped.
Result<std::string> build_draft_message(const db::Account& account, const Draft& draft,
                                        const std::optional<ReplyHeaders>& reply, const std::string& message_id) {
  Draft copy = clone_draft(draft);
  copy.to = normalize_address_list(copy.to);
  copy.cc = normalize_address_list(copy.cc);
  copy.bcc = normalize_address_list(copy.bcc);
  std::erase_if(copy.attachments, [](const FileAtt& att) {
    std::error_code ec;
    // With an error code the check answers false instead of throwing, so a path that cannot be
    // examined counts as gone, as does a directory. A file that exists but cannot be read still
    // makes the build fail.
    return !std::filesystem::is_regular_file(att.path, ec);
  });
  auto message = TOVREL_TRY(build_outgoing_message(account, copy, reply, message_id));
  return std::move(message.bytes);
}

}  // namespace tovrel::drafts
