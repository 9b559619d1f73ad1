#include "detect/provider.h"

#include <chrono>

#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/dns.h"

namespace tovrel::detect {
namespace {

// The whole lookup, the resolver's retries included.
constexpr std::chrono::seconds kLookupLimit{5};

constexpr std::size_t kMaxDomainBytes = 253;

struct Rule {
  std::string_view preset;
  std::vector<std::string_view> suffixes;  // the providers' published mail-exchanger zones
};

const Rule kRules[] = {
    // Exchange Online Protection of Microsoft 365 business domains, Microsoft's own dedicated
    // mail-exchanger zone, and Exchange Online Protection of consumer Outlook domains.
    {kOutlook, {".mail.protection.outlook.com", ".mx.microsoft", ".olc.protection.outlook.com"}},
    // Google's main domain, then its older mail domain.
    {kGmail, {".google.com", ".googlemail.com"}},
    {kIcloud, {".mail.icloud.com"}},
    {kYahoo, {".yahoodns.net"}},
};

std::string_view without_trailing_dots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> lookup_domain(std::string_view email) {
  const std::size_t at = email.rfind('@');
  std::string_view domain = at == std::string_view::npos ? email : email.substr(at + 1);
  domain = without_trailing_dots(utf8::trim(domain));
  if (domain.find('.') == std::string_view::npos || domain.size() > kMaxDomainBytes) return std::nullopt;
  return ascii_lower(domain);
}

std::string_view classify_mx_hosts(const std::vector<std::string>& hosts) {
  for (const Rule& rule : kRules) {
    for (const std::string& host : hosts) {
      for (std::string_view suffix : rule.suffixes) {
        if (std::string_view(host).ends_with(suffix)) return rule.preset;
      }
    }
  }
  return kImap;
}

std::optional<std::string> provider_from_email(std::string_view email) {
  const std::optional<std::string> domain = lookup_domain(email);
  if (!domain) return std::nullopt;
  // Absolute, so the system's search list and domain suffixes are never appended.
  auto answer = platform::lookup_mx(*domain + ".", kLookupLimit);
  if (!answer) return std::nullopt;
  std::vector<std::string> hosts;
  for (const std::string& name : *answer) hosts.push_back(ascii_lower(without_trailing_dots(name)));
  if (hosts.empty()) return std::nullopt;
  return std::string(classify_mx_hosts(hosts));
}

}  // namespace tovrel::detect
