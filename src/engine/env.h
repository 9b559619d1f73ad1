// What the engine threads use of the program. The start-up sequence builds it once; the store,
// the shell's slot and the registry outlive every engine (the registry stops them all before
// it goes). The hooks carry what the engine reports to the layers above it.
#pragma once

#include <functional>
#include <memory>

#include "db/accounts.h"
#include "db/handle.h"
#include "engine/new_mail_notification.h"
#include "engine/registry.h"
#include "imap/sync/ops_queue.h"
#include "platform/app_handle.h"

namespace tovrel::engine {

struct EngineEnv {
  std::shared_ptr<db::DbHandle> db;         // the writer
  std::shared_ptr<db::DbHandle> db_reader;  // read-only
  const platform::AppSlot* app = nullptr;   // events for the page
  Registry* registry = nullptr;             // where statuses are kept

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
    if (registry != nullptr) registry->set_status(account, state, done, total, message);
  }
  void mail_changed() const {
    if (app != nullptr) platform::emit_mail_changed(*app);
  }
};

}  // namespace tovrel::engine
