#include "engine/engine_task.h"

#include <stop_token>

#include "engine/imap_mail_session.h"
#include "engine/run_engine.h"
#include "engine/sync_round.h"
#include "imap/cancel.h"
#include "lib/wake_signal.h"

namespace tovrel::engine {

EngineTask real_engine_task() {
  return [](std::shared_ptr<AppState> state, std::int64_t account, std::shared_ptr<WakeSignal> wake,
            std::shared_ptr<std::atomic<bool>> full_sync, std::stop_token stop) {
    // Readable from the stop request on; nobody consumes it.
    WakeSignal stopping;
    std::stop_callback on_stop(stop, [&] { stopping.notify(); });
    imap::CancelScope cancel(stopping.fd());

    EngineIo io;
    use_imap_server(io);
    io.round = [&state](MailSession& session, const db::Account& a, RoundMemory& memory, std::atomic<bool>& full,
                        WakeSignal& w, bool move_ok, bool condstore) -> Result<void> {
      auto* imap = dynamic_cast<ImapMailSession*>(&session);
      if (imap == nullptr) return fail("the session does not speak IMAP");
      return sync_round(imap->imap(), *state, a, memory, full, w, condstore, move_ok);
    };
    io.sleep = sleep_or_wake;
    run_engine(state, account, std::move(wake), std::move(full_sync), stop, io);
  };
}

}  // namespace tovrel::engine
