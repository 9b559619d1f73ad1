#include "app/store_setup.h"

#include "send/delivery_journal.h"

#include <system_error>

#include "db/migrations.h"
#include "db/outbox.h"
#include "lib/log.h"
#include "app/previous_store.h"
#include "lib/version.h"

namespace tovrel {

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    return std::unexpected(Error::make(ec.message()).context(
        fmt::format("could not create the data folder {}", data_dir.string())));
  }

  log::open_log_file(data_dir);
  log::info(log::kLib, "{} {} started", kProductName, kVersion);

  copy_previous_store(data_dir);

  const auto db_path = data_dir / "mail.db";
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

}  // namespace tovrel
