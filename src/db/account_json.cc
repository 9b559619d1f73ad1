/*
 * Converts an Account to JSON and back. The writer lists its keys in an ordered object, while the
 * reader works from kFieldTable, whose entries pair a key with a function that checks the value's
 * type and stores it. Objects are looked up by key and arrays by position, both through that
 * table. The first field that fails ends the read with its error, and the partly filled Account is
 * dropped.
 */
#include "db/account_json.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "lib/json_describe.h"
#include "lib/json_strict.h"

namespace tovrel::db {
namespace {

using nlohmann::json;

// Sizes the table and bounds the array form. A longer initializer would not compile, but a shorter
// one would leave entries with a null key and reader. The number is also written out in the length
// error of account_from_json.
constexpr std::size_t kFields = 23;

Error invalid_type(const json& v, std::string_view expected) { return Error::make(json_wrong_kind(v, expected)); }

Result<void> read_text(const json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Result<void> read_flag(const json& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Result<void> read_i64(const json& v, std::int64_t& out) {
  // json_to_i64 hands back a fault when it fails, so a filled result means the number was refused.
  if (auto fault = json_to_i64(v, out)) return fail(std::move(*fault));
  return {};
}

Result<void> read_port(const json& v, std::uint16_t& out) {
  // A number written with a fraction, such as 993.0, is stored as floating point and is refused
  // here even though its value is whole.
  if (!v.is_number_integer()) return std::unexpected(invalid_type(v, "u16"));
  // The library keeps unsigned and signed integers apart, so each is compared in its own type.
  // Read as signed, 18446744073709551615 would turn into -1; compared as unsigned, it is simply
  // above 65535. The signed branch refuses -1 by its lower bound.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 65535
                             : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 65535)) {
    return fail(fmt::format("invalid value: {}, expected u16", describe_json(v)));
  }
  out = static_cast<std::uint16_t>(v.get<std::int64_t>());
  return {};
}

// The fields in record order: JSON key and how to read it into an Account.
struct Field {
  const char* key;
  Result<void> (*read)(const json&, Account&);
};

// Field holds a plain function pointer, to which a capturing lambda does not convert. The macro
// therefore writes the member's name into the lambda body.
#define TEXT_FIELD(key, member)                                           \
  {                                                                       \
    key, [](const json& v, Account& a) { return read_text(v, a.member); } \
  }
// The row order is the layout of the array form: element 0 is the id and element 9 the IMAP port.
// Swapping two text rows would pass the type checks and store values in the wrong members.
const Field kFieldTable[kFields] = {
    {"id", [](const json& v, Account& a) { return read_i64(v, a.id); }},
    TEXT_FIELD("name", name),
    TEXT_FIELD("displayName", display_name),
    TEXT_FIELD("email", email),
    TEXT_FIELD("color", color),
    TEXT_FIELD("sig", sig),
    {"adapt", [](const json& v, Account& a) { return read_flag(v, a.adapt); }},
    TEXT_FIELD("provider", provider),
    TEXT_FIELD("imapHost", imap_host),
    {"imapPort", [](const json& v, Account& a) { return read_port(v, a.imap_port); }},
    TEXT_FIELD("imapSecurity", imap_security),
    TEXT_FIELD("smtpHost", smtp_host),
    {"smtpPort", [](const json& v, Account& a) { return read_port(v, a.smtp_port); }},
    TEXT_FIELD("smtpSecurity", smtp_security),
    TEXT_FIELD("username", username),
    {"appendSent", [](const json& v, Account& a) { return read_flag(v, a.append_sent); }},
    TEXT_FIELD("archiveFolder", archive_folder),
    TEXT_FIELD("junkFolder", junk_folder),
    TEXT_FIELD("sentFolder", sent_folder),
    TEXT_FIELD("draftsFolder", drafts_folder),
    {"sort", [](const json& v, Account& a) { return read_i64(v, a.sort); }},
    TEXT_FIELD("auth", auth),
    TEXT_FIELD("aliases", aliases),
};
#undef TEXT_FIELD

}  // namespace

nlohmann::ordered_json account_to_json(const Account& a) {
  // These keys have to match kFieldTable for a written account to read back whole. The ordered
  // type keeps them as listed, where plain json would sort them.
  return nlohmann::ordered_json{
      {"id", a.id},
      {"name", a.name},
      {"displayName", a.display_name},
      {"email", a.email},
      {"color", a.color},
      {"sig", a.sig},
      {"adapt", a.adapt},
      {"provider", a.provider},
      {"imapHost", a.imap_host},
      {"imapPort", a.imap_port},
      {"imapSecurity", a.imap_security},
      {"smtpHost", a.smtp_host},
      {"smtpPort", a.smtp_port},
      {"smtpSecurity", a.smtp_security},
      {"username", a.username},
      {"appendSent", a.append_sent},
      {"archiveFolder", a.archive_folder},
      {"junkFolder", a.junk_folder},
      {"sentFolder", a.sent_folder},
      {"draftsFolder", a.drafts_folder},
      {"sort", a.sort},
      {"auth", a.auth},
      {"aliases", a.aliases},
  };
}

Result<Account> account_from_json(const json& value) {
  Account a;
  if (value.is_object()) {
    for (const Field& f : kFieldTable) {
      auto it = value.find(f.key);
      // An absent key leaves the member's default. A key that is present with null is not absent:
      // its reader gets the null, and those for texts, flags and ports refuse it.
      if (it == value.end()) continue;
      if (auto r = f.read(*it, a); !r) return std::unexpected(std::move(r).error());
    }
    return a;
  }
  if (value.is_array()) {
    // Checked before the loop, which uses the same index for the table. A shorter array is
    // accepted: three elements fill id, name and display name, and the rest keep their defaults.
    if (value.size() > kFields)
      return fail(fmt::format("invalid length {}, expected struct Account with 23 elements", value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto r = kFieldTable[i].read(value[i], a); !r) return std::unexpected(std::move(r).error());
    }
    return a;
  }
  return std::unexpected(invalid_type(value, "struct Account"));
}

Result<Account> account_from_json_text(std::string_view text) {
  // Repeated keys have to be caught during parsing, because a finished json object holds one value
  // per key.
  return account_from_json(TOVREL_TRY(tovrel::parse_json_strict(text)));
}

}  // namespace tovrel::db
