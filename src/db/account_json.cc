#include "db/account_json.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace tovrel::db {
namespace {

using nlohmann::json;

constexpr std::size_t kFields = 23;

// How a value is named in error texts.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const json& v, std::string_view expected) {
  return Error::make(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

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
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(fmt::format("invalid value: integer `{}`, expected i64", u));
    out = static_cast<std::int64_t>(u);
    return {};
  }
  return std::unexpected(invalid_type(v, "i64"));
}

Result<void> read_port(const json& v, std::uint16_t& out) {
  if (!v.is_number_integer()) return std::unexpected(invalid_type(v, "u16"));
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 65535
                             : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 65535)) {
    return fail(fmt::format("invalid value: {}, expected u16", describe(v)));
  }
  out = static_cast<std::uint16_t>(v.get<std::int64_t>());
  return {};
}

// The fields in record order: JSON key and how to read it into an Account.
struct Field {
  const char* key;
  Result<void> (*read)(const json&, Account&);
};

#define TEXT_FIELD(key, member) {key, [](const json& v, Account& a) { return read_text(v, a.member); }}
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

// Builds the DOM like nlohmann's own parser, but remembers the keys of every open object
// and stops at the first key an object names twice.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) override {
    open(json::object());
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) {
      error_ = fmt::format("duplicate field `{}`", k);
      return false;
    }
    pending_key_ = k;
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override {
    open(json::array());
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  json root;
  std::string error_;

 private:
  bool put(json v) {
    if (stack_.empty()) {
      root = std::move(v);
    } else if (stack_.back()->is_object()) {
      (*stack_.back())[pending_key_] = std::move(v);
    } else {
      stack_.back()->push_back(std::move(v));
    }
    return true;
  }
  void open(json container) {
    put(std::move(container));
    json* slot = stack_.empty() ? &root
                 : stack_.back()->is_object() ? &(*stack_.back())[pending_key_]
                                              : &stack_.back()->back();
    stack_.push_back(slot);
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
};

}  // namespace

nlohmann::ordered_json account_to_json(const Account& a) {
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
      if (it == value.end()) continue;
      if (auto r = f.read(*it, a); !r) return std::unexpected(std::move(r).error());
    }
    return a;
  }
  if (value.is_array()) {
    if (value.size() > kFields)
      return fail(fmt::format("invalid length {}, expected struct Account with 23 elements", value.size()));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto r = kFieldTable[i].read(value[i], a); !r) return std::unexpected(std::move(r).error());
    }
    return a;
  }
  return std::unexpected(invalid_type(value, "struct Account"));
}

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  StrictBuilder builder;
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return fail(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
  return std::move(builder.root);
}

Result<Account> account_from_json_text(std::string_view text) {
  return account_from_json(TOVREL_TRY(parse_json_strict(text)));
}

}  // namespace tovrel::db
