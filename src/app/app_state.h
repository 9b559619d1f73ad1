// The process-wide state of the program: the store's two connections, the shell's handle and
// the engine registry. Built once per process by the start-up sequence and kept until exit.
// Only the top of the program sees it; everything below is handed the parts it uses.
#pragma once

#include <atomic>
#include <memory>

#include "commands/list_conversations.h"
#include "db/handle.h"
#include "engine/env.h"
#include "engine/registry.h"
#include "lib/wake_signal.h"
#include "platform/app_handle.h"

namespace tovrel {

struct AppState {
  AppState(std::shared_ptr<db::DbHandle> writer, std::shared_ptr<db::DbHandle> reader)
      : db(std::move(writer)), db_reader(std::move(reader)) {}

  // Constant after construction.
  const std::shared_ptr<db::DbHandle> db;         // the writer; every write goes through it
  const std::shared_ptr<db::DbHandle> db_reader;  // read-only (query_only)
  const std::shared_ptr<WakeSignal> outbox_wake = std::make_shared<WakeSignal>();

  // Set when the user's correspondents may have changed (mail was sent, or a sent folder took
  // new mail): the next contact suggestion rebuilds its list.
  std::atomic<bool> contacts_stale{false};

  // The inbox's first page, read while the page loads, for the page's first list call.
  commands::ListAhead list_ahead;

  // Empty until the start-up sequence stores the handle; events emitted before are dropped.
  platform::AppSlot app;

  // The per-account engines with their statuses; it keeps its own locks. Declared after
  // `app` and the store, which it uses and which must outlive the engines it stops.
  engine::Registry engines{app};
};

// What the engines use of `state`: its store, shell slot and registry, without the hooks
// (the start-up sequence adds them). `state` outlives the answer's users.
std::shared_ptr<engine::EngineEnv> engine_env_of(AppState& state);

}  // namespace tovrel
