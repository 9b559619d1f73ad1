#include "app/previous_store.h"

#include <string>
#include <system_error>
#include <vector>

#include "lib/log.h"
#include "platform/paths.h"

namespace tovrel {

void copy_previous_store(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  if (!data_dir.has_parent_path()) return;
  const fs::path previous = data_dir.parent_path() / platform::kPreviousAppId;
  std::error_code ec;
  if (fs::exists(data_dir / "mail.db", ec) || !fs::exists(previous / "mail.db", ec)) return;

  struct Copied {
    std::string name;
    fs::path temp;
  };
  std::vector<Copied> copied;
  auto discard = [&] {
    for (const Copied& c : copied) fs::remove(c.temp, ec);
  };

  // mail.db first: it must be the last to appear under its own name.
  for (const char* name : {"mail.db", "mail.db-wal", "mail.db-shm"}) {
    const fs::path from = previous / name;
    if (!fs::exists(from, ec)) continue;
    const fs::path temp = data_dir / (std::string(name) + ".copying");
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      log::warn(log::kLib, "could not move {}: {}", name, ec.message());
      fs::remove(temp, ec);
      discard();
      return;
    }
    copied.push_back({name, temp});
  }

  // The journal files go into place before mail.db, so mail.db appears only with them.
  for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
    fs::rename(it->temp, data_dir / it->name, ec);
    if (ec) {
      log::warn(log::kLib, "could not move {}: {}", it->name, ec.message());
      // Take back the journal files already in place: without their mail.db they belong to
      // no store.
      for (auto back = copied.rbegin(); back != it; ++back) fs::remove(data_dir / back->name, ec);
      discard();
      return;
    }
  }
}

}  // namespace tovrel
