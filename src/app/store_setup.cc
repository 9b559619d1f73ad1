#include "app/store_setup.h"

#include "send/delivery_journal.h"

#include <system_error>

#include "app/previous_store.h"
#include "db/migrations.h"
#include "db/outbox.h"
#include "lib/log.h"
#include "lib/version.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace tovrel {

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& data_dir) {
  if (auto made = platform::create_private_dir(data_dir); !made) {
    return std::unexpected(
        std::move(made).error().context(fmt::format("could not create the data folder {}", data_dir.string())));
  }

  log::open_log_file(data_dir);
  log::info(log::kLib, "{} {} started", kProductName, kVersion);

  copy_previous_store(data_dir);

  // SQLite gives the journal files the store's own permissions, so a store that exists 0600
  // before the first open keeps them private too; files left by an earlier version are
  // tightened before SQLite reopens them.
  const auto db_path = data_dir / "mail.db";
  for (const char* name : {"mail.db", "mail.db-wal", "mail.db-shm", "tovrel.old.log"})
    platform::make_private(data_dir / name);
  TOVREL_TRY(platform::create_private_file(db_path));
  auto writer = TOVREL_TRY(db::open_writer(db_path));
  {
    auto guard = db::lock_db(*writer);
    auto r = db::prepare_schema(guard.conn());
    if (!r) return std::unexpected(std::move(r).error().context("could not prepare the store"));
  }
  auto reader = TOVREL_TRY(db::open_reader(db_path));
  auto state = std::make_shared<AppState>(std::move(writer), std::move(reader));

  // A claimed row whose delivery the journal names went out: it goes before the claims are
  // released.
  send::apply_delivery_journal(*state->db, data_dir / send::kDeliveryJournalName);
  {
    // Rows claimed by a sender that did not finish can be sent again.
    auto guard = db::lock_db(*state->db);
    if (auto released = db::release_outbox_claims(guard.conn()); !released) {
      log::warn(log::kDb, "the outbox claims of the last run could not be released: {}", error_text(released.error()));
    }
  }
  return state;
}

void make_program_folders_private() {
  for (auto dir : {platform::data_dir(), platform::local_dir()}) {
    if (!dir) continue;
    if (auto made = platform::create_private_dir(*dir); !made) {
      log::warn(log::kLib, "could not create {}: {}", dir->string(), error_text(made.error()));
      continue;
    }
    platform::make_private_tree(*dir);
  }
}

}  // namespace tovrel
