// The settings file: one JSON document in UTF-8 without a byte-order mark that carries a
// user's setup from one installation to another. Mail itself is never part of it.
//
//   key          written as                                   read as
//   format       "mailclient-settings"                        required, exactly that text
//   version      2                                            required, an unsigned 32-bit
//                                                             integer, compared with nothing
//   accounts     every account, id written as 0               required array; Account reader
//   prefs        the stored preferences value                 required, any JSON value
//   credentials  Sealed, only when secrets were included      optional; null = absent
//   templates    TplOut list, only when there is a template   optional; null is refused
//
//   TplOut:  name (required), subject, body_html (optional texts, default ""), files
//            (optional list of FileOut); the template's id and file paths are not written.
//   FileOut: name, data (standard base64 of the whole file); both required.
//   Sealed:  salt, nonce, data: standard base64 of the 16-byte salt, the 12-byte nonce and
//            the AES-256-GCM ciphertext with its 16-byte tag (sealing.h).
//
// Keys are written in the orders above; keys the records do not know are ignored at every
// level. Written as pretty JSON: two spaces per level, one member per line, ": " after a key,
// "[]" and "{}" for empty containers, no newline after the closing brace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/accounts.h"
#include "lib/error.h"

namespace tovrel::exporting {

inline constexpr std::string_view kFormatName = "mailclient-settings";
inline constexpr std::uint32_t kFormatVersion = 2;
inline constexpr std::string_view kFileExtension = "mcfg";
inline constexpr std::string_view kDefaultFileName = "mail-settings.mcfg";

// The one text for every unreadable document and wrong format; the parser's reason is dropped.
inline constexpr std::string_view kNotASettingsFile = "This is not a settings file";
// A file whose bytes are not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

struct FileOut {
  std::string name;
  std::string data;  // standard base64, as in the file
  bool operator==(const FileOut&) const = default;
};

struct TplOut {
  std::string name;
  std::string subject;
  std::string body_html;
  std::vector<FileOut> files;
  bool operator==(const TplOut&) const = default;
};

struct Sealed {
  std::string salt;   // standard base64, as in the file
  std::string nonce;  // standard base64
  std::string data;   // standard base64 of ciphertext + tag
  bool operator==(const Sealed&) const = default;
};

struct SettingsFile {
  std::uint32_t version = kFormatVersion;
  std::vector<db::Account> accounts;
  nlohmann::json prefs = nlohmann::json::object();
  std::optional<Sealed> credentials;
  std::vector<TplOut> templates;  // written only when not empty
};

// Reads a document; kNotASettingsFile for a syntax error, anything but JSON white space after
// the value, a byte-order mark, a missing required key, a key named twice in one object, a
// value of the wrong type, an account the Account reader refuses, or a wrong `format`.
Result<SettingsFile> parse_settings_file(std::string_view text);

// Reads the file at `path` as parse_settings_file reads text, streaming: the parser stops at
// the first byte that cannot continue a settings file, so a huge file that is not one is
// refused after its first block. Fails with the system's text when the file cannot be read
// and with kNotUtf8 when the bytes read before the parser stopped (at least the first 1 MiB,
// or the whole file) are not UTF-8.
Result<SettingsFile> read_settings_file(const std::filesystem::path& path);

// The document's bytes, laid out as described above.
std::string write_settings_file(const SettingsFile& file);

}  // namespace tovrel::exporting
