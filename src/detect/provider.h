// Provider detection: which account preset suits an e-mail address whose domain the setup
// screen does not recognise by itself (a company or personal domain whose mail Microsoft 365,
// Google Workspace, iCloud or Yahoo hosts). It looks up the domain's MX records and classifies
// the exchanger host names by their endings. Nothing is stored, logged or shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::detect {

// The preset keys, the values the account record's `provider` takes.
inline constexpr std::string_view kOutlook = "outlook";
inline constexpr std::string_view kGmail = "gmail";
inline constexpr std::string_view kIcloud = "icloud";
inline constexpr std::string_view kYahoo = "yahoo";
inline constexpr std::string_view kImap = "imap";

// The domain to look up for `email`: the text after its last "@" (the whole text when it has
// none), trimmed of Unicode white space, without trailing dots, ASCII letters lower-cased.
// None when that domain holds no "." or is longer than 253 bytes: no lookup is made for it.
std::optional<std::string> lookup_domain(std::string_view email);

// The preset for a non-empty list of lower-case exchanger names without trailing dots. Each
// test asks whether ANY host ends with one of its suffixes (byte-wise, the leading "." of
// the suffix included) before the next test runs: Microsoft, then Google, iCloud and Yahoo;
// "imap" when none holds.
std::string_view classify_mx_hosts(const std::vector<std::string>& hosts);

// The preset for `email`, or none when no preset can be told: no usable domain, a lookup that
// fails or passes its 5 seconds, or an answer without MX records.
std::optional<std::string> provider_from_email(std::string_view email);

}  // namespace tovrel::detect
