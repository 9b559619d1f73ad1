// Which server folder plays which part: the role of every listed folder (from its special-use
// attributes and well-known names in several languages) and the account's archive, junk,
// sent, drafts and trash folders. Pure functions over a LIST answer; discovery runs them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/folders.h"

namespace tovrel::engine {

// One folder of a LIST answer.
struct ListedFolder {
  std::string name;
  std::string delim;                    // "/" when the server gave none
  std::vector<std::string> attributes;  // as listed, e.g. "\\Sent", "\\HasNoChildren"
};

struct FolderPlan {
  std::vector<db::Mailbox> mailboxes;              // every listed folder with its role, in listed order
  std::string archive, junk, sent, drafts, trash;  // "" where none was found
  // Set when the server has no archive folder: the name of the one to create.
  std::optional<std::string> archive_to_create;
};

// The first folder matching a candidate, candidates in their order first: the candidate
// equals the whole name or the part after its last "." or "/", ignoring ASCII case.
std::optional<std::string> find_folder_by_names(const std::vector<std::string>& folders,
                                                std::span<const std::string_view> candidates);

// Roles from attributes and the special folders; when no archive exists, the name of the
// one to create. `gmail` takes the folder with \All as the archive. Folders listed \Noselect or
// \NonExistent are kept, with role "other" and not selectable, and are never chosen.
FolderPlan plan_folders(const std::vector<ListedFolder>& listed, bool gmail);

// The archive to create on a server that announced its personal namespace: under the
// namespace's prefix, joined by its delimiter ("INBOX." gives "INBOX.Archive"; an empty prefix
// gives "Archive").
std::string archive_under_namespace(std::string_view prefix, char delimiter);

// Gives the chosen special folders their roles, then the name-based junk folders, then (for
// Gmail) the "[Gmail]" folders the flagged role. Call after the archive was created, if it
// had to be.
void assign_roles(FolderPlan& plan, bool gmail);

}  // namespace tovrel::engine
