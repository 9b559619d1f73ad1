// The arguments of one page call: one JSON object whose keys are the handler's parameters in
// camelCase, each read as its kind. A missing key or a value of the wrong kind fails with
//   "invalid args `{key}` for command `{command}`: {fault}"
// and the handler does not run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/accounts.h"
#include "lib/error.h"

namespace tovrel {

class CommandArgs {
 public:
  // `object` is what the page passed; anything but an object counts as an empty one.
  CommandArgs(std::string_view command, const nlohmann::json& object);

  Result<std::string> text(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<std::uint64_t> count(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<std::vector<std::int64_t>> integer_list(std::string_view key) const;
  // Missing or null give none.
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  // Any JSON value, passed on whole.
  Result<nlohmann::json> value(std::string_view key) const;
  Result<db::Account> account(std::string_view key) const;
  // A record read by its own reader (a draft, a template); the reader's refusal becomes the
  // fault of this key, worded as for every other argument.
  template <class T>
  Result<T> record(std::string_view key, Result<T> (*read)(const nlohmann::json&)) const {
    const nlohmann::json* v = TOVREL_TRY(required(key));
    auto r = read(*v);
    if (!r) return std::unexpected(invalid(key, error_text(r.error())));
    return r;
  }

  std::string_view command() const { return command_; }

 private:
  // The key's value, or the missing-key failure.
  Result<const nlohmann::json*> required(std::string_view key) const;
  const nlohmann::json* find(std::string_view key) const;
  Error invalid(std::string_view key, std::string fault) const;

  std::string command_;
  const nlohmann::json& object_;
};

}  // namespace tovrel
