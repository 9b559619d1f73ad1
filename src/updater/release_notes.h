// The What's new notes carried in the program (release_notes.md) and their reading for the
// `changelog` command: "## <version>" starts an entry, "- " or "* " adds an item, an indented
// line continues the last item; everything else is ignored, and entries without items are
// dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrel::updater {

struct ReleaseNote {
  std::string version;
  std::vector<std::string> items;
  bool operator==(const ReleaseNote&) const = default;
};

std::vector<ReleaseNote> parse_release_notes(std::string_view text);

// The notes carried in the program, newest first.
std::vector<ReleaseNote> carried_release_notes();

}  // namespace tovrel::updater
