/*
 * Reads a page call's arguments by key and turns every refusal into one form of error. The
 * required readers go through required(), which fails on an absent key, while the optional ones
 * call find() and treat absence and null alike. Each then checks the JSON kind before converting,
 * and invalid() adds the key and command to the fault.
 */
#include "app/command_args.h"

#include <fmt/format.h>

#include <limits>

#include "db/account_json.h"
#include "lib/json_describe.h"

namespace tovrel {
namespace {

using nlohmann::json;

std::optional<std::string> as_u64(const json& v, std::uint64_t& out) {
  // The unsigned test must come first, since is_number_integer is also true for unsigned numbers.
  // The parser stores 5 as unsigned, so it passes, while -3 is refused with its value in the
  // message.
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    return fmt::format("invalid value: integer `{}`, expected u64", v.get<std::int64_t>());
  }
  return json_wrong_kind(v, "u64");
}

}  // namespace

// The command name is copied but the object is kept by reference, so the JSON must outlive this
// reader.
CommandArgs::CommandArgs(std::string_view command, const json& object) : command_(command), object_(object) {}

const json* CommandArgs::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  // The pointer leads into the caller's object and is valid only while that object lives and is
  // not changed.
  return it == object_.end() ? nullptr : &*it;
}

Error CommandArgs::invalid(std::string_view key, std::string fault) const {
  return Error::make(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, fault));
}

Result<const json*> CommandArgs::required(std::string_view key) const {
  const json* v = find(key);
  // Only absence fails here. A key holding null passes, and it is left to the reader's kind check
  // to refuse it.
  if (v == nullptr)
    return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return v;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  if (!v->is_string()) return std::unexpected(invalid(key, json_wrong_kind(*v, "a string")));
  return v->get<std::string>();
}

Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  std::int64_t out = 0;
  if (auto fault = json_to_i64(*v, out)) return std::unexpected(invalid(key, *fault));
  return out;
}

Result<std::uint64_t> CommandArgs::count(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  std::uint64_t out = 0;
  if (auto fault = as_u64(*v, out)) return std::unexpected(invalid(key, *fault));
  return out;
}

Result<bool> CommandArgs::flag(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  if (!v->is_boolean()) return std::unexpected(invalid(key, json_wrong_kind(*v, "a boolean")));
  return v->get<bool>();
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  if (!v->is_array()) return std::unexpected(invalid(key, json_wrong_kind(*v, "a sequence")));
  std::vector<std::string> out;
  // One bad element fails the whole list, so a handler never sees part of it; an empty array is
  // valid and gives an empty list.
  for (const json& e : *v) {
    if (!e.is_string()) return std::unexpected(invalid(key, json_wrong_kind(e, "a string")));
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::vector<std::int64_t>> CommandArgs::integer_list(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  if (!v->is_array()) return std::unexpected(invalid(key, json_wrong_kind(*v, "a sequence")));
  std::vector<std::int64_t> out;
  for (const json& e : *v) {
    std::int64_t n = 0;
    if (auto fault = json_to_i64(e, n)) return std::unexpected(invalid(key, *fault));
    out.push_back(n);
  }
  return out;
}

Result<std::optional<std::int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  const json* v = find(key);
  // Null is tested before the kind, otherwise an explicit null would be refused as a wrong type
  // instead of giving none.
  if (v == nullptr || v->is_null()) return std::optional<std::int64_t>();
  std::int64_t out = 0;
  if (auto fault = json_to_i64(*v, out)) return std::unexpected(invalid(key, *fault));
  return std::optional<std::int64_t>(out);
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(invalid(key, json_wrong_kind(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<std::uint64_t>> CommandArgs::optional_count(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>();
  std::uint64_t out = 0;
  if (auto fault = as_u64(*v, out)) return std::unexpected(invalid(key, *fault));
  return std::optional<std::uint64_t>(out);
}

// Makes no kind check, so a present null is returned as a JSON null; the result is a copy,
// independent of the caller's object.
Result<json> CommandArgs::value(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  return *v;
}

Result<db::Account> CommandArgs::account(std::string_view key) const {
  const json* v = TOVREL_TRY(required(key));
  auto a = db::account_from_json(*v);
  // The account reader's own error text becomes the fault, so the page still learns which key and
  // command it belongs to.
  if (!a) return std::unexpected(invalid(key, error_text(a.error())));
  return std::move(*a);
}

}  // namespace tovrel
