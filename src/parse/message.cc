#include "parse/message.h"

#include <string>
#include <vector>

#include "lib/utf8.h"
#include "parse/borrowed_stream.h"
#include "parse/charset.h"
#include "parse/encoded_words.h"
#include "parse/html_text.h"
#include "parse/parser_options.h"
#include "parse/raw_header.h"

namespace tovrel::parse {
namespace {

std::string trimmed(const char* s) {
  if (s == nullptr) return {};
  return std::string(utf8::trim(utf8::make_valid(s)));
}

// The ids of the first `name` header.
std::vector<std::string> header_ids(GMimeObject* obj, const char* name) {
  GMimeHeader* header = first_header(obj, name);
  if (header == nullptr) return {};
  return message_id_list(utf8::make_valid(raw_value(header)));
}

// A name or address GMime read from a header whose encoded words were hidden from it
// (`hidden`): the words are decoded here. Otherwise GMime's text as it stands.
std::string address_text(const char* s, bool hidden, bool is_name) {
  if (!hidden || s == nullptr) return trimmed(s);
  const std::string revealed = reveal_encoded_words(s);
  return std::string(utf8::trim(is_name ? decode_header_text(revealed) : utf8::make_valid(revealed)));
}

void append_mailboxes(InternetAddressList* list, bool hidden, std::vector<Addr>& out, int depth = 0) {
  if (list == nullptr) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      // A group's members are the recipients ("team: a@x, b@y;"); an empty group such as
      // "undisclosed-recipients:;" has none.
      if (depth < 4)
        append_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), hidden, out, depth + 1);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    Addr addr;
    addr.name = address_text(internet_address_get_name(a), hidden, /*is_name=*/true);
    addr.email =
        address_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)), hidden, /*is_name=*/false);
    out.push_back(std::move(addr));
  }
}

// Every address of every `name` header: a second To line adds recipients rather than hiding
// the first.
std::vector<Addr> addresses(GMimeObject* obj, const char* name, bool first_only) {
  std::vector<Addr> out;
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  if (list == nullptr) return out;
  const int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* hname = h ? g_mime_header_get_name(h) : nullptr;
    if (hname == nullptr || g_ascii_strcasecmp(hname, name) != 0) continue;
    const std::string raw = raw_value(h);
    // GMime splits the list; the encoded words of the names are decoded here.
    const std::optional<std::string> hidden = hide_encoded_words(raw);
    AddressList parsed(internet_address_list_parse(parser_options(), hidden ? hidden->c_str() : raw.c_str()));
    append_mailboxes(parsed.get(), hidden.has_value(), out);
    if (first_only) break;
  }
  return out;
}

std::optional<std::int64_t> header_date(GMimeObject* obj) {
  GMimeHeader* header = first_header(obj, "Date");
  if (header == nullptr) return std::nullopt;
  const std::string raw = raw_value(header);
  DateTime dt(g_mime_utils_header_decode_date(raw.c_str()));
  if (!dt) return std::nullopt;
  return g_date_time_to_unix(dt.get());
}

std::string text_of(GMimeObject* part) {
  const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
  return to_utf8(decoded_part_bytes(part), charset ? charset : "");
}

// Writes the content of a leaf part with its transfer encoding undone; an attached message is
// written out whole.
void write_decoded(GMimeObject* part, GMimeStream* out) {
  if (GMIME_IS_PART(part)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content != nullptr) g_mime_data_wrapper_write_to_stream(content, out);
  } else if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (inner != nullptr) g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out);
  } else {
    g_mime_object_write_to_stream(part, nullptr, out);
  }
}

std::uint64_t decoded_size(GMimeObject* part) {
  MimeStream counter(g_mime_stream_null_new());
  write_decoded(part, counter.get());
  return GMIME_STREAM_NULL(counter.get())->written;
}

// Bytes that may continue a Content-ID; "cid:img1" must not match inside "cid:img10".
bool continues_id(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || g_ascii_isalnum(c) || std::string_view("._-@$%+=#~").find(c) != std::string_view::npos;
}

// Positions of "cid:" + id in the HTML that end where the id ends.
std::vector<std::size_t> cid_references(const std::string& html, const std::string& id) {
  std::vector<std::size_t> found;
  const std::string needle = "cid:" + id;
  for (std::size_t pos = html.find(needle); pos != std::string::npos; pos = html.find(needle, pos + 1)) {
    const std::size_t end = pos + needle.size();
    if (end < html.size() && continues_id(html[end])) continue;
    found.push_back(pos);
  }
  return found;
}

std::string replace_at(const std::string& html, const std::vector<std::size_t>& at, std::size_t len,
                       std::string_view with) {
  std::string out;
  out.reserve(html.size() + at.size() * with.size());
  std::size_t from = 0;
  for (std::size_t pos : at) {
    out.append(html, from, pos - from);
    out.append(with);
    from = pos + len;
  }
  out.append(html, from, std::string::npos);
  return out;
}

bool only_space(std::string_view s) { return utf8::trim(s).empty(); }

// The record of bytes that cannot be read as a message, as some list digests and broken
// gateways deliver them (a body without header lines): no headers, and the bytes as its text.
ParsedMessage headerless(std::string_view raw, const ParseOptions& options) {
  ParsedMessage m;
  m.date = options.fallback_date;
  m.text = to_utf8(raw, "");
  m.snippet = make_snippet(m.text, kSnippetChars);
  return m;
}

}  // namespace

MimeMessage open_message(std::string_view raw) {
  if (raw.empty()) return nullptr;
  GMimeParserOptions* options = parser_options();
  MimeStream stream = borrowed_stream(raw);
  if (!stream) return nullptr;
  MimeParser parser(g_mime_parser_new_with_stream(stream.get()));
  if (!parser) return nullptr;
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return MimeMessage(g_mime_parser_construct_message(parser.get(), options));
}

std::string decoded_part_bytes(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) {
    MimeStream mem(g_mime_stream_mem_new());
    write_decoded(part, mem.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    if (bytes == nullptr || bytes->len == 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
  }
  // A leaf is read through the decoder straight into the answer, the way GMime writes it out,
  // so that a large text is not held a second time on the way.
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  GMimeStream* source = content ? g_mime_data_wrapper_get_stream(content) : nullptr;  // borrowed
  if (source == nullptr) return {};
  MimeStream decoded(g_mime_stream_filter_new(source));
  switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE: {
      GMimeFilter* filter = g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(content), FALSE);
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter);
      g_object_unref(filter);
      break;
    }
    default:
      break;
  }
  std::string out;
  // Decoding never makes the bytes longer: room for the encoded length is enough.
  if (const gint64 length = g_mime_stream_length(source); length > 0) out.reserve(static_cast<std::size_t>(length));
  g_mime_stream_reset(source);
  char buffer[16384];
  for (ssize_t n; (n = g_mime_stream_read(decoded.get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  g_mime_stream_reset(source);
  return out;
}

std::optional<ParsedMessage> parse_message(std::string_view raw, const ParseOptions& options) {
  if (raw.empty()) return std::nullopt;
  MimeMessage message = open_message(raw);
  if (!message) return headerless(raw, options);
  GMimeObject* top = GMIME_OBJECT(message.get());

  ParsedMessage m;
  if (std::vector<std::string> ids = header_ids(top, "Message-ID"); !ids.empty()) m.message_id = std::move(ids.front());
  m.in_reply_to = header_ids(top, "In-Reply-To");
  m.refs = header_ids(top, "References");

  const std::vector<Addr> from = addresses(top, "From", /*first_only=*/true);
  if (!from.empty()) {
    m.from_name = from.front().name;
    m.from_email = from.front().email;
  }
  for (Addr& a : addresses(top, "To", /*first_only=*/false))
    if (!a.email.empty()) m.to.push_back(std::move(a));
  for (Addr& a : addresses(top, "Cc", /*first_only=*/false))
    if (!a.email.empty()) m.cc.push_back(std::move(a));

  if (GMimeHeader* subject = first_header(top, "Subject"))
    m.subject = std::string(utf8::trim(decode_header_text(raw_value(subject))));
  const std::optional<std::int64_t> date = header_date(top);
  m.date = (date && *date > 0) ? *date : options.fallback_date;

  const BodyParts parts = classify_parts(message.get());

  if (!parts.text_body.empty()) {
    GMimeObject* first = parts.text_body.front();
    const std::string type = part_type(first);
    if (type == "text/plain")
      m.text = text_of(first);
    else if (type == "text/html")
      m.text = html_to_text(text_of(first));
  }
  for (GMimeObject* part : parts.html_body) {
    if (part_type(part) == "text/html") {
      m.html = text_of(part);
      break;
    }
  }

  std::uint64_t counter = 0;
  for (GMimeObject* part : parts.attachments) {
    const std::uint64_t index = counter++;
    const std::string mime = get_part_mime(part);
    if (m.html && mime.size() >= 6 && mime.starts_with("image/")) {
      // An empty Content-ID ("<>") names nothing: "cid:" alone would match every reference.
      const std::string id = strip_angle_brackets(trimmed(g_mime_object_get_header(part, "Content-ID")));
      if (!id.empty()) {
        const std::vector<std::size_t> refs = cid_references(*m.html, id);
        if (!refs.empty()) {
          if (options.embed_images) {
            const std::string bytes = decoded_part_bytes(part);
            if (bytes.size() <= kMaxEmbeddedImage) {
              GCharPtr b64(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
              const std::string url = "data:" + mime + ";base64," + (b64 ? b64.get() : "");
              m.html = replace_at(*m.html, refs, 4 + id.size(), url);
            }
          }
          continue;
        }
      }
    }
    AttMeta att;
    att.index = index;
    att.name = part_file_name(part);
    if (att.name.empty()) {
      att.name = GMIME_IS_MESSAGE_PART(part) ? std::string("forwarded-message.eml")
                                             : "attachment-" + std::to_string(index + 1);
    }
    att.size = decoded_size(part);
    att.mime = mime;
    m.attachments.push_back(std::move(att));
  }

  if (only_space(m.text)) m.text = m.html ? html_to_text(*m.html) : std::string();
  m.rich = m.html ? is_rich_html(*m.html) : false;
  m.snippet = make_snippet(m.text, kSnippetChars);
  return m;
}

}  // namespace tovrel::parse
