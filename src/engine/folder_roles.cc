/*
 * Decides which listed folders serve as archive, junk, sent, drafts and trash. plan_folders gives
 * each folder a first role from its attributes, then picks the special folders by attribute or
 * name, and proposes an archive name when none is found. The caller may create that folder and set
 * plan.archive. assign_roles must come after this, since it writes the final picks over the first
 * roles.
 */
#include "engine/folder_roles.h"

#include <algorithm>

#include "lib/text.h"

namespace tovrel::engine {
namespace {

using namespace std::string_view_literals;

// In these lists the order is the preference: an earlier name wins over a later one.
constexpr std::string_view kArchiveNames[] = {"Archive"sv, "Archives"sv, "Archief"sv};
constexpr std::string_view kJunkNames[] = {
    "Junk"sv, "Spam"sv, "Junk E-mail"sv, "Junk Email"sv, "Ongewenste e-mail"sv, "Bulk Mail"sv};
constexpr std::string_view kSentNames[] = {"Sent"sv,      "Sent Items"sv,      "Sent Messages"sv,
                                           "Sent Mail"sv, "Verzonden items"sv, "Verzonden"sv};
constexpr std::string_view kDraftsNames[] = {"Drafts"sv, "Concepten"sv};
constexpr std::string_view kTrashNames[] = {
    "Trash"sv, "Deleted Items"sv, "Deleted Messages"sv, "Prullenbak"sv, "Verwijderde items"sv, "Bin"sv, "Papierkorb"sv};
// Folders left "other" whose last name part (lower case) is one of these hold junk.
constexpr std::string_view kJunkLowerNames[] = {
    "spam"sv, "junk"sv, "junk e-mail"sv, "junk email"sv, "bulk mail"sv, "ongewenste e-mail"sv, "spambox"sv};

bool ascii_iequal(std::string_view a, std::string_view b) {
  // The size check comes first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The part of a folder name after its last "." or "/".
std::string_view last_part(std::string_view name) {
  const auto cut = name.find_last_of("./");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool has_attribute(const ListedFolder& f, std::string_view attribute) {
  return std::any_of(f.attributes.begin(), f.attributes.end(),
                     [&](const std::string& a) { return ascii_iequal(a, attribute); });
}

std::string role_from_attributes(const ListedFolder& f) {
  if (ascii_iequal(f.name, "INBOX")) return "inbox";
  // The order of this table decides, not the order of the server's attributes: a folder with both
  // \Important and \Sent becomes "sent".
  static constexpr std::pair<std::string_view, std::string_view> kRoles[] = {
      {"\\All", "all"},       {"\\Junk", "junk"},   {"\\Archive", "archive"}, {"\\Sent", "sent"},
      {"\\Drafts", "drafts"}, {"\\Trash", "trash"}, {"\\Flagged", "flagged"}, {"\\Important", "flagged"},
  };
  for (const auto& [attribute, role] : kRoles) {
    if (has_attribute(f, attribute)) return std::string(role);
  }
  return "other";
}

// The folder carrying the attribute (the last one listed when several do), else the first
// name match.
std::string special(const std::vector<ListedFolder>& listed, const std::vector<std::string>& names,
                    std::string_view attribute, std::span<const std::string_view> candidates) {
  std::string found;
  for (const ListedFolder& f : listed) {
    if (has_attribute(f, attribute)) found = f.name;
  }
  if (!found.empty()) return found;
  return find_folder_by_names(names, candidates).value_or("");
}

}  // namespace

std::optional<std::string> find_folder_by_names(const std::vector<std::string>& folders,
                                                std::span<const std::string_view> candidates) {
  // Candidates form the outer loop, so preference beats listing order: with "Archives" listed
  // before "Archive", the result is "Archive". Comparing the last part as well lets
  // "INBOX.Archive" match.
  for (std::string_view candidate : candidates) {
    for (const std::string& name : folders) {
      if (ascii_iequal(candidate, name) || ascii_iequal(candidate, last_part(name))) return name;
    }
  }
  return std::nullopt;
}

FolderPlan plan_folders(const std::vector<ListedFolder>& input, bool gmail) {
  // Folders that cannot be selected stay in the tree (a nested folder's parent) but are never
  // chosen as a special folder: selecting them fails.
  std::vector<ListedFolder> listed;
  // Holds the names of listed in the same order, thus selectable folders only.
  std::vector<std::string> names;
  FolderPlan plan;
  for (const ListedFolder& f : input) {
    const bool selectable = !has_attribute(f, "\\Noselect") && !has_attribute(f, "\\NonExistent");
    const std::string delim = f.delim.empty() ? "/" : f.delim;
    if (!selectable) {
      plan.mailboxes.push_back({f.name, "other", delim, false});
      continue;
    }
    listed.push_back(f);
    names.push_back(f.name);
    plan.mailboxes.push_back({f.name, role_from_attributes(f), delim, true});
  }

  plan.archive = special(listed, names, "\\Archive", kArchiveNames);
  // Gmail's archive is its all-mail folder, so the first folder marked \All replaces whatever was
  // picked above.
  if (gmail) {
    for (const ListedFolder& f : listed) {
      if (has_attribute(f, "\\All")) {
        plan.archive = f.name;
        break;
      }
    }
  }
  plan.junk = special(listed, names, "\\Junk", kJunkNames);
  plan.sent = special(listed, names, "\\Sent", kSentNames);
  plan.drafts = special(listed, names, "\\Drafts", kDraftsNames);
  // Picked by name alone; a folder marked \Trash already has its role from role_from_attributes.
  plan.trash = find_folder_by_names(names, kTrashNames).value_or("");

  if (plan.archive.empty()) {
    // Servers that keep every folder under the inbox get the archive there too.
    std::string name = "Archive";
    for (const ListedFolder& f : listed) {
      const std::string delim = f.delim.empty() ? "/" : f.delim;
      // 5 is the length of "INBOX". The size test asks for a real child: "INBOX." alone does not
      // count, while "INBOX.Sent" leads to "INBOX.Archive".
      if (f.name.size() > 5 + delim.size() && f.name.starts_with("INBOX" + delim)) {
        name = "INBOX" + delim + "Archive";
        break;
      }
    }
    plan.archive_to_create = name;
  }
  return plan;
}

std::string archive_under_namespace(std::string_view prefix, char delimiter) {
  std::string name(prefix);
  // '\0' stands for no delimiter. The prefixes "INBOX." and "INBOX" with '.' both give
  // "INBOX.Archive", and an empty prefix gives plain "Archive".
  if (!name.empty() && delimiter != '\0' && name.back() != delimiter) name += delimiter;
  return name + "Archive";
}

// Later tests win when one folder was picked twice: a folder that is both archive and trash ends
// as "trash".
void assign_roles(FolderPlan& plan, bool gmail) {
  for (db::Mailbox& m : plan.mailboxes) {
    if (!plan.archive.empty() && m.name == plan.archive) m.role = "archive";
    if (!plan.junk.empty() && m.name == plan.junk) m.role = "junk";
    if (!plan.sent.empty() && m.name == plan.sent) m.role = "sent";
    if (!plan.drafts.empty() && m.name == plan.drafts) m.role = "drafts";
    if (!plan.trash.empty() && m.name == plan.trash) m.role = "trash";
  }
  // A second pass, so that only folders still without a role are judged by name. "INBOX.Spambox"
  // is reduced to "spambox" and becomes junk, even when another folder is the chosen junk folder.
  for (db::Mailbox& m : plan.mailboxes) {
    if (m.role != "other" || !m.selectable) continue;
    const std::string lower = ascii_lower(last_part(m.name));
    if (std::find(std::begin(kJunkLowerNames), std::end(kJunkLowerNames), lower) != std::end(kJunkLowerNames))
      m.role = "junk";
  }
  if (gmail) {
    for (db::Mailbox& m : plan.mailboxes) {
      // Runs last, so it takes only the "[Gmail]" folders that no earlier rule gave a role.
      if (m.role == "other" && m.selectable && m.name.size() > 6 && m.name.starts_with("[Gmail]")) m.role = "flagged";
    }
  }
}

}  // namespace tovrel::engine
