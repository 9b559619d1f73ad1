// The program's own folders and files hold mail, addresses and logs that no other user of the
// machine may read: its folders are created 0700 and its files 0600, whatever the umask, and
// what an earlier version left readable to others is tightened at start.
#pragma once

#include <filesystem>

#include "lib/error.h"

namespace tovrel::platform {

// Creates `dir` and any missing parent with mode 0700, and takes the group's and others'
// permissions from `dir` when it already existed. Parents that existed are left as they are.
Result<void> create_private_dir(const std::filesystem::path& dir);

// Takes the group's and others' permissions from a file or folder; a link is neither followed
// nor changed, and a missing path is no error. A failure is logged.
void make_private(const std::filesystem::path& path);

// make_private for `dir` and for everything below it, without following links.
void make_private_tree(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 unless something of that name exists already.
Result<void> create_private_file(const std::filesystem::path& file);

}  // namespace tovrel::platform
