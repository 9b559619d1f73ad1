/*
 * Flattens a MIME tree into lists of borrowed part pointers and reads the types and file names
 * that decide where a part goes. The walk starts at the root and calls itself for nested
 * multiparts, with every level appending to the same lists. A null body list passed down means
 * that this branch does not feed that list. File names come from a helper that lets GMime parse a
 * header with its encoded words hidden and decodes them afterwards.
 */
#include "parse/structure.h"

#include <memory>
#include <optional>
#include <string_view>

#include "lib/text.h"
#include "lib/utf8.h"
#include "parse/encoded_words.h"
#include "parse/gmime_owners.h"
#include "parse/parser_options.h"
#include "parse/raw_header.h"

namespace tovrel::parse {
namespace {

bool is_inline_media(std::string_view type) {
  return type.starts_with("image/") || type.starts_with("audio/") || type.starts_with("video/");
}

// A part without Content-Disposition, or with another value such as "inline", can still become
// body text.
bool is_attachment_disposition(GMimeObject* part) {
  GMimeContentDisposition* cd = g_mime_object_get_content_disposition(part);
  if (cd == nullptr) return false;
  const char* d = g_mime_content_disposition_get_disposition(cd);
  return d != nullptr && g_ascii_strcasecmp(d, "attachment") == 0;
}

// Holds just the attachment list, which is the same at every level; the body lists travel as
// arguments because a level may stop feeding one of them.
struct Walk {
  std::vector<GMimeObject*>* attachments;

  void parts(const std::vector<GMimeObject*>& list, const std::string& multipart_type, bool in_alternative,
             std::vector<GMimeObject*>* html, std::vector<GMimeObject*>* text, int depth) {
    // The sizes on entry show, at the end of an alternative, which lists this level and its
    // children added to; -1 marks a list that was not given.
    const long text_len = text ? static_cast<long>(text->size()) : -1;
    const long html_len = html ? static_cast<long>(html->size()) : -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
      GMimeObject* part = list[i];
      const std::string type = part_type(part);
      const bool media = is_inline_media(type);
      // Position matters: in multipart/mixed a text/plain part named notes.txt is body text at i =
      // 0 but an attachment at i = 1. In multipart/related everything after the first part is an
      // attachment, images too.
      const bool is_inline = !is_attachment_disposition(part) &&
                             (type == "text/plain" || type == "text/html" || media) &&
                             (i == 0 || (multipart_type != "related" && (media || part_file_name(part).empty())));
      if (GMIME_IS_MULTIPART(part)) {
        // GMime nests as deep as the input does; past this depth the rest is attachments, so a
        // hostile message cannot run the stack out.
        if (depth >= kMaxDepth) {
          attachments->push_back(part);
          continue;
        }
        GMimeMultipart* mp = GMIME_MULTIPART(part);
        std::vector<GMimeObject*> children;
        const int n = g_mime_multipart_get_count(mp);
        for (int k = 0; k < n; ++k) children.push_back(g_mime_multipart_get_part(mp, k));
        const std::string sub = type.substr(type.find('/') + 1);
        // The flag stays set for all levels below an alternative, while `sub` names just the
        // nearest multipart.
        this->parts(children, sub, in_alternative || sub == "alternative", html, text, depth + 1);
      } else if (is_inline) {
        if (multipart_type == "alternative") {
          if (type == "text/plain") {
            if (text) text->push_back(part);
          } else if (type == "text/html") {
            if (html) html->push_back(part);
          } else {
            attachments->push_back(part);
          }
          continue;
        }
        if (in_alternative) {
          // Inside one branch of an alternative, the first text part settles which form the branch
          // is. In alternative{plain, mixed{html, image}} the html part clears `text`, so it and
          // the image join the HTML list alone. These pointers are this call's own copies: later
          // siblings and their children see the change, the calling level does not.
          if (type == "text/plain") html = nullptr;
          if (type == "text/html") text = nullptr;
        }
        if (text) text->push_back(part);
        if (html) html->push_back(part);
        if (media) attachments->push_back(part);
      } else {
        attachments->push_back(part);
      }
    }
    if (multipart_type == "alternative" && text && html) {
      const long text_now = static_cast<long>(text->size());
      const long html_now = static_cast<long>(html->size());
      // With a lone text/html child, text stays at 0 while html grows from 0 to 1, so that part is
      // copied to the text list, where parse_message finds it and converts it to text.
      if (text_len == text_now && html_len != html_now) {
        for (long k = html_len; k < html_now; ++k) text->push_back((*html)[k]);
      } else if (html_len == html_now && text_len != text_now) {
        for (long k = text_len; k < text_now; ++k) html->push_back((*text)[k]);
      }
    }
  }

  // The root is at depth 0, so a multipart at depth 63 is still opened and one at depth 64 is
  // listed whole as a single attachment.
  static constexpr int kMaxDepth = 64;
};

}  // namespace

std::string part_type(GMimeObject* part) {
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  if (ct == nullptr) return "text/plain";
  const char* type = g_mime_content_type_get_media_type(ct);
  const char* sub = g_mime_content_type_get_media_subtype(ct);
  // The slash is there even when a half is missing; the walk relies on it to take the subtype.
  return ascii_lower(std::string(type ? type : "") + "/" + (sub ? sub : ""));
}

BodyParts classify_parts(GMimeMessage* message) {
  BodyParts out;
  GMimeObject* root = g_mime_message_get_mime_part(message);
  if (root == nullptr) return out;
  Walk walk{&out.attachments};
  // The root is treated as the first child of a multipart/mixed, so a message of one part takes
  // the same path: a bare text/html root lands in both body lists.
  walk.parts({root}, "mixed", false, &out.html_body, &out.text_body, 0);
  return out;
}

std::string get_part_mime(GMimeObject* part) {
  const char* header = g_mime_object_get_header(part, "Content-Type");
  if (header == nullptr) return "application/octet-stream";
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  const char* type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
  const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
  // GMime turns a header without "/subtype" into application/octet-stream; the named type is
  // worth more to the reader ("image" still says it is a picture).
  std::string_view raw = utf8::trim(header);
  raw = raw.substr(0, raw.find(';'));
  raw = utf8::trim(raw);
  // "image; name=a.jpg" is cut to "image" and becomes "image/octet-stream", which still passes the
  // "image/" test in parse_message. Text with a character outside the token set is left to GMime's
  // reading below.
  if (!raw.empty() && raw.find('/') == std::string_view::npos) {
    bool token = true;
    for (char c : raw)
      if (!(g_ascii_isalnum(c) || c == '-' || c == '.' || c == '+' || c == '_')) token = false;
    if (token) return ascii_lower(raw) + "/octet-stream";
  }
  if (type == nullptr || *type == '\0') return "application/octet-stream";
  std::string mime = ascii_lower(type);
  mime += '/';
  mime += (sub == nullptr || *sub == '\0') ? std::string("octet-stream") : ascii_lower(sub);
  return utf8::make_valid(mime);
}

namespace {

using ContentDisposition = std::unique_ptr<GMimeContentDisposition, GObjectDeleter>;
using ContentType = std::unique_ptr<GMimeContentType, GObjectDeleter>;

// The parameter `param` of the part's `header` (Content-Disposition or Content-Type), or none.
// When the header holds encoded words, GMime reads it again with them hidden, and the words of
// the value as written are decoded here; otherwise GMime's value stands.
std::optional<std::string> parameter(GMimeObject* part, const char* header, const char* param) {
  const bool disposition_header = g_ascii_strcasecmp(header, "Content-Disposition") == 0;
  const std::optional<std::string> hidden = hide_encoded_words(raw_value(first_header(part, header)));
  if (!hidden) {
    const char* value = disposition_header ? g_mime_object_get_content_disposition_parameter(part, param)
                                           : g_mime_object_get_content_type_parameter(part, param);
    if (value == nullptr) return std::nullopt;
    return utf8::make_valid(value);
  }
  GMimeParamList* params = nullptr;
  // Both owners are declared outside the branches because `params`, `p` and `value` point into
  // them and are read until the return.
  ContentDisposition disposition;
  ContentType type;
  if (disposition_header) {
    disposition.reset(g_mime_content_disposition_parse(parser_options(), hidden->c_str()));
    if (disposition) params = g_mime_content_disposition_get_parameters(disposition.get());
  } else {
    type.reset(g_mime_content_type_parse(parser_options(), hidden->c_str()));
    if (type) params = g_mime_content_type_get_parameters(type.get());
  }
  GMimeParam* p = params ? g_mime_param_list_get_parameter(params, param) : nullptr;
  const char* value = p ? g_mime_param_get_value(p) : nullptr;
  if (value == nullptr) return std::nullopt;
  const std::string revealed = reveal_encoded_words(value);
  // An RFC 2231 value ("filename*=") has an encoding of its own, which GMime has undone.
  if (g_mime_param_get_encoding_method(p) == GMIME_PARAM_ENCODING_METHOD_RFC2231) return utf8::make_valid(revealed);
  return decode_header_text(revealed);
}

}  // namespace

// Only a missing parameter falls through to the next header; one that is present but empty is
// returned as it is. An empty result makes the walk treat the part as nameless, and parse_message
// then makes up a name for an attachment.
std::string part_file_name(GMimeObject* part) {
  // GMime's order: the disposition's filename, else the type's name.
  if (std::optional<std::string> name = parameter(part, "Content-Disposition", "filename")) return std::move(*name);
  if (std::optional<std::string> name = parameter(part, "Content-Type", "name")) return std::move(*name);
  return {};
}

}  // namespace tovrel::parse
