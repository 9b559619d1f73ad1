#include "convs/contacts.h"

#include <cmath>
#include <optional>

#include "convs/stored_lists.h"
#include "db/contacts.h"
#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel::convs {
namespace {

constexpr const char* kNoReplyWords[] = {"noreply",       "no-reply",   "no_reply",      "donotreply",   "do-not-reply",
                                         "mailer-daemon", "postmaster", "notifications", "notification", "bounce"};

// Halving every 45 days.
constexpr double kHalfLife = 3'888'000.0;

std::string display_name_of(const db::Account& a) {
  return utf8::trim(a.display_name).empty() ? a.name : a.display_name;
}

}  // namespace

std::vector<std::string> account_addresses(const db::Account& account) {
  std::vector<std::string> out;
  auto add = [&](std::string_view piece) {
    std::string a = to_lower(utf8::trim(piece));
    if (a.find('@') != std::string::npos) out.push_back(std::move(a));
  };
  add(account.email);
  std::size_t start = 0;
  const std::string_view text = account.aliases;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ';' || text[i] == ' ' || text[i] == '\n') {
      add(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool is_suggestible(const Contact& contact, const OwnAddressNames& own) {
  if (contact.email.empty()) return false;
  if (contact.count > 0) return true;
  if (own.contains(contact.email)) return false;
  const std::string_view local = std::string_view(contact.email).substr(0, contact.email.find('@'));
  for (const char* word : kNoReplyWords) {
    if (local.find(word) != std::string_view::npos) return false;
  }
  return true;
}

Result<std::vector<Contact>> build_contacts(db::Connection& conn, std::int64_t now) {
  OwnAddressNames own;
  for (const db::Account& a : TOVREL_TRY(db::list_accounts(conn))) {
    for (std::string& address : account_addresses(a)) own[std::move(address)] = display_name_of(a);
  }

  std::unordered_map<std::string, Contact> contacts;
  auto entry = [&](const std::string& key) -> Contact& {
    auto [it, fresh] = contacts.try_emplace(key);
    if (fresh) it->second.email = key;
    return it->second;
  };
  struct Named {
    std::int64_t date;
    std::string name;
  };
  std::unordered_map<std::string, Named> recipient_names;

  TOVREL_TRY(db::for_each_sent_row(conn, [&](const db::SentRow& row) {
    const double f = std::exp2(-static_cast<double>(std::max<std::int64_t>(now - row.date, 0)) / kHalfLife);
    for (const std::string* list : {&row.to_json, &row.cc_json}) {
      for (const Addr& addr : parse_addr_list(*list)) {
        const std::string key = to_lower(addr.email);
        Contact& c = entry(key);
        c.count += 1;
        c.weight += 5 * f + 0.005;
        const std::string_view name = utf8::trim(addr.name);
        if (name.empty() || name.find('@') != std::string_view::npos) continue;
        auto it = recipient_names.find(key);
        if (it == recipient_names.end()) {
          recipient_names.emplace(key, Named{row.date, std::string(name)});
        } else if (it->second.date < row.date) {
          it->second = Named{row.date, std::string(name)};
        }
      }
    }
  }));

  TOVREL_TRY(db::for_each_sender(conn, now, [&](const db::SenderRow& row) {
    if (own.contains(row.email)) return;
    Contact& c = entry(row.email);
    c.weight += row.weight;
    c.name = std::string(utf8::trim(row.name));
  }));

  std::vector<Contact> out;
  for (auto& [email, c] : contacts) {
    const auto own_name = own.find(email);
    if (c.name.empty() && own_name == own.end()) c.name = std::string(utf8::trim(db::newest_sender_name(conn, email)));
    if (own_name != own.end()) {
      c.name = own_name->second;
    } else if (c.name.empty() || c.name.find('@') != std::string::npos) {
      const auto named = recipient_names.find(email);
      c.name = named == recipient_names.end() ? std::string() : named->second.name;
    }
    if (is_suggestible(c, own)) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tovrel::convs
