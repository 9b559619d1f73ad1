/*
 * Converts drafts and their attachments to JSON text and back. Writing formats the text directly
 * in a fixed key order. Reading is driven by tables that pair a key with a reader function:
 * read_record walks the table over an object by key, or over an array by position, and the first
 * failing field ends the read. Keys and order therefore live both in the tables and in the
 * writers, and have to be changed together.
 */
#include "drafts/draft.h"

#include <fmt/format.h>

#include "lib/json_describe.h"
#include "lib/json_strict.h"

namespace tovrel::drafts {
namespace {

using nlohmann::json;

Error invalid_type(const json& v, std::string_view expected) { return Error::make(json_wrong_kind(v, expected)); }

Result<void> read_text(const json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Result<void> read_i64(const json& v, std::int64_t& out) {
  // json_to_i64 answers the text of a fault, or nothing on success, so a true test here means
  // failure.
  if (auto fault = json_to_i64(v, out)) return fail(std::move(*fault));
  return {};
}

Result<void> read_u64(const json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return {};
  }
  // nlohmann's parser stores a number without a minus sign as unsigned, so an integer that gets
  // here is a signed one: -5 is an invalid value, whereas 1.5 or "5" is a wrong type.
  if (v.is_number_integer()) return fail(fmt::format("invalid value: {}, expected u64", describe_json(v)));
  return std::unexpected(invalid_type(v, "u64"));
}

Result<void> read_attachments(const json& v, std::vector<FileAtt>& out) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  out.clear();
  // A bad element leaves `out` half filled, which does no harm as read_record then returns the
  // error and drops its record.
  for (const json& e : v) out.push_back(TOVREL_TRY(parse_file_att(e)));
  return {};
}

// A record's fields in key order: its JSON key and how to read it.
template <class Record>
struct Field {
  const char* key;
  // A plain function pointer, so a reader in the tables must be a lambda without captures.
  Result<void> (*read)(const json&, Record&);
};

// Reads `value` as an object of `fields` or an array of them in order.
template <class Record, std::size_t N>
Result<Record> read_record(const json& value, const Field<Record> (&fields)[N], std::string_view name) {
  Record r;
  if (value.is_object()) {
    // Walking the table, not the object, means that a missing key keeps the member's default and
    // an unknown key is ignored. A key that is present with null still goes to its reader, and a
    // text field refuses it. With several bad fields, the first in table order is reported.
    for (const Field<Record>& f : fields) {
      auto it = value.find(f.key);
      if (it != value.end()) TOVREL_TRY(f.read(*it, r));
    }
    return r;
  }
  if (value.is_array()) {
    // A shorter array is accepted: [7, 2] read as a Draft sets id 7 and acc 2 and leaves the rest
    // at their defaults.
    if (value.size() > N)
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name, N));
    for (std::size_t i = 0; i < value.size(); ++i) TOVREL_TRY(fields[i].read(value[i], r));
    return r;
  }
  return std::unexpected(invalid_type(value, fmt::format("struct {}", name)));
}

#define TEXT_FIELD(key, member)                                         \
  {                                                                     \
    key, [](const json& v, Draft& d) { return read_text(v, d.member); } \
  }
// The order is part of the format, because the array form is read by position; a field put in the
// middle would shift the later ones.
const Field<Draft> kDraftFields[] = {
    {"id", [](const json& v, Draft& d) { return read_i64(v, d.id); }},
    {"acc", [](const json& v, Draft& d) { return read_i64(v, d.acc); }},
    TEXT_FIELD("mode", mode),
    TEXT_FIELD("conv", conv),
    TEXT_FIELD("to", to),
    TEXT_FIELD("cc", cc),
    TEXT_FIELD("bcc", bcc),
    TEXT_FIELD("subject", subject),
    TEXT_FIELD("bodyHtml", body_html),
    TEXT_FIELD("bodyText", body_text),
    {"attachments", [](const json& v, Draft& d) { return read_attachments(v, d.attachments); }},
    {"updated", [](const json& v, Draft& d) { return read_i64(v, d.updated); }},
};
#undef TEXT_FIELD

const Field<FileAtt> kFileAttFields[] = {
    {"path", [](const json& v, FileAtt& f) { return read_text(v, f.path); }},
    {"name", [](const json& v, FileAtt& f) { return read_text(v, f.name); }},
    {"size", [](const json& v, FileAtt& f) { return read_u64(v, f.size); }},
};

// Returns the text with its quotes and escapes, so the format strings below add none. dump()
// throws on invalid UTF-8 by default; with `replace` such bytes become U+FFFD and the draft can
// still be written.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string file_att_to_json(const FileAtt& att) {
  return fmt::format("{{\"path\":{},\"name\":{},\"size\":{}}}", quoted(att.path), quoted(att.name), att.size);
}

std::string write_draft_json(const Draft& d) {
  std::string atts;
  for (const FileAtt& a : d.attachments) {
    if (!atts.empty()) atts += ',';
    atts += file_att_to_json(a);
  }
  // Doubled braces are fmt's escape for a single one. The attachments are already joined with
  // commas, so an empty list comes out as [].
  return fmt::format(
      "{{\"id\":{},\"acc\":{},\"mode\":{},\"conv\":{},\"to\":{},\"cc\":{},\"bcc\":{},\"subject\":{},"
      "\"bodyHtml\":{},\"bodyText\":{},\"attachments\":[{}],\"updated\":{}}}",
      d.id, d.acc, quoted(d.mode), quoted(d.conv), quoted(d.to), quoted(d.cc), quoted(d.bcc), quoted(d.subject),
      quoted(d.body_html), quoted(d.body_text), atts, d.updated);
}

Result<FileAtt> parse_file_att(const json& value) { return read_record(value, kFileAttFields, "FileAtt"); }

Result<Draft> read_draft_value(const json& value) { return read_record(value, kDraftFields, "Draft"); }

Result<Draft> parse_draft_json(std::string_view text) { return read_draft_value(TOVREL_TRY(parse_json_strict(text))); }

}  // namespace tovrel::drafts
