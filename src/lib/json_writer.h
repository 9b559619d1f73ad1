// JSON text written front to back, for answers too large to build as a tree first. Every
// string (keys too) and number goes through nlohmann's own serializer (the same escapes, the
// same replacement of invalid UTF-8, the same number forms as dump() with
// error_handler_t::replace and no indent), so an answer written here is byte for byte the
// dump() of the ordered_json tree that names the same keys in the same order. The writer does not check the structure:
// the caller opens and closes what it writes, and gives a key before every value of an object.
//
//   JsonWriter w;
//   w.begin_object();
//   w.key("id").value(row.id);
//   w.key("labels").begin_array();
//   ...
//   w.end_array();
//   w.end_object();
//   JsonText answer = std::move(w).finish();
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrel {

// A JSON document already written out, handed on as it is (the bridge sends it unchanged).
struct JsonText {
  std::string text;
};

class JsonWriter {
 public:
  // `reserve`: the bytes the text is expected to reach, so that it seldom grows by copying.
  explicit JsonWriter(std::size_t reserve = 256);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The name of the object member whose value comes next.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool b);
  JsonWriter& value(std::nullptr_t);
  template <std::signed_integral T>
  requires(!std::same_as<T, bool>) JsonWriter& value(T n) { return integer(static_cast<std::int64_t>(n)); }
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) JsonWriter& value(T n) { return unsigned_integer(static_cast<std::uint64_t>(n)); }
  // A value that is already a tree (a stored record, say), written whole.
  JsonWriter& value(const nlohmann::ordered_json& tree);

  // The text written so far; the writer is spent.
  JsonText finish() &&;

 private:
  JsonWriter& integer(std::int64_t n);
  JsonWriter& unsigned_integer(std::uint64_t n);
  void separate();
  void scalar(const nlohmann::ordered_json& v);

  std::string out_;
  // One value at a time through nlohmann's serializer, appending to out_. The scratch string
  // value keeps its buffer from one string to the next.
  nlohmann::detail::serializer<nlohmann::ordered_json> serializer_;
  nlohmann::ordered_json scratch_ = nlohmann::ordered_json::string_t();
  bool comma_ = false;  // the next member or element follows one already written
};

}  // namespace tovrel
