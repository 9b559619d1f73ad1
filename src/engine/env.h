// What the engine threads use of the program, and nothing more: the store, the page's slot, and
// hooks for what an engine reports and reads back (its status, new mail, sent mail, server
// drafts). The start-up sequence builds it once; what it points to outlives every engine (the
// registry that keeps the statuses stops them all before it goes). An engine never reaches the
// registry itself, so it cannot start or stop engines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "db/accounts.h"
#include "db/handle.h"
#include "engine/new_mail_notification.h"
#include "engine/status.h"
#include "imap/sync/ops_queue.h"
#include "platform/app_handle.h"

namespace tovrel::engine {

struct EngineEnv {
  std::shared_ptr<db::DbHandle> db;         // the writer
  std::shared_ptr<db::DbHandle> db_reader;  // read-only
  const platform::AppSlot* app = nullptr;   // events for the page

  // Keeps and shows an account's sync status; empty: statuses go nowhere.
  std::function<void(std::int64_t account, std::string_view state, std::uint32_t done, std::uint32_t total,
                     std::string_view message)>
      report_status;
  // The account's status as last reported; empty, or none: no status is known.
  std::function<std::optional<SyncStatus>(std::int64_t account)> current_status;

  // Raises a desktop notification for new mail; empty: none is raised.
  std::function<void(const MailNotification&)> show_notification;
  // Told after messages of a sent folder were stored, so contact suggestions are rebuilt.
  std::function<void()> sent_mail_stored;
  // Stores a message of the account's server drafts folder as a local draft (the drafts
  // mirror); empty: the mirror does not run.
  std::function<Result<bool>(db::Connection&, const db::Account&, std::string_view raw, std::int64_t local_id,
                             const std::string& mid, std::uint32_t uid)>
      import_server_draft;
  // The drafts layer's part in uploading drafts from the operations queue; empty: draft rows
  // fail and wait for a later try.
  imap::DraftUploadHooks draft_uploads;

  void set_status(std::int64_t account, std::string_view state, std::uint32_t done, std::uint32_t total,
                  std::string_view message) const {
    if (report_status) report_status(account, state, done, total, message);
  }
  std::optional<SyncStatus> status(std::int64_t account) const {
    return current_status ? current_status(account) : std::nullopt;
  }
  void mail_changed() const {
    if (app != nullptr) platform::emit_mail_changed(*app);
  }
};

}  // namespace tovrel::engine
