/*
 * Appends JSON to one string as the calls arrive. A single flag, comma_, serves every nesting
 * depth: opening a container or writing a key clears it, and finishing a value or container sets
 * it, so separate() knows whether a comma is due.
 */
#include "lib/json_writer.h"

namespace tovrel {

using nlohmann::ordered_json;

JsonWriter::JsonWriter(std::size_t reserve)
    : serializer_(nlohmann::detail::output_adapter<char>(out_), ' ', ordered_json::error_handler_t::replace) {
  out_.reserve(reserve);
}

void JsonWriter::separate() {
  if (comma_) out_ += ',';
}

void JsonWriter::scalar(const ordered_json& v) {
  separate();
  serializer_.dump(v, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
  comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  comma_ = true;
  return *this;
}

// The name goes out as a string value, which also puts any comma before it; clearing comma_ then
// keeps one from following the colon, as in `{"a":1,"b":2`.
JsonWriter& JsonWriter::key(std::string_view name) {
  value(name);
  out_ += ':';
  comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  // get_ref throws unless scratch_ holds a string, so nothing else may be stored in it.
  scratch_.get_ref<ordered_json::string_t&>().assign(text);
  scalar(scratch_);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::nullptr_t) {
  separate();
  out_ += "null";
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t n) {
  scalar(ordered_json(n));
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t n) {
  scalar(ordered_json(n));
  return *this;
}

JsonWriter& JsonWriter::value(const ordered_json& tree) {
  scalar(tree);
  return *this;
}

JsonText JsonWriter::finish() && { return JsonText{std::move(out_)}; }

}  // namespace tovrel
