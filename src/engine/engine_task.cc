/*
 * Builds the function that runs one account's engine. It ties the stop token to a descriptor that
 * cancels network waits, fills EngineIo with the IMAP session, sync round and sleep, and passes
 * control to run_engine.
 */
#include "engine/engine_task.h"

#include <stop_token>

#include "engine/imap_mail_session.h"
#include "engine/run_engine.h"
#include "engine/stall_status.h"
#include "engine/sync_round.h"
#include "lib/wake_signal.h"
#include "net/cancel.h"

namespace tovrel::engine {

EngineTask real_engine_task(std::shared_ptr<const EngineEnv> env) {
  return [env](std::int64_t account, std::shared_ptr<WakeSignal> wake, std::shared_ptr<std::atomic<bool>> full_sync,
               std::stop_token stop) {
    // Readable from the stop request on; nobody consumes it.
    WakeSignal stopping;
    // Declared after stopping and so destroyed before it: the callback cannot reach a dead signal.
    // If stop was already requested, it runs right here.
    std::stop_callback on_stop(stop, [&] { stopping.notify(); });
    net::CancelScope cancel(stopping.fd());

    EngineIo io;
    use_imap_server(io);
    io.round = [&env](MailSession& session, const db::Account& a, RoundMemory& memory, std::atomic<bool>& full,
                      WakeSignal& w, const imap::ServerCaps& caps) -> Result<void> {
      auto* imap = dynamic_cast<ImapMailSession*>(&session);
      if (imap == nullptr) return fail("the session does not speak IMAP");
      // Lives exactly as long as this round.
      StallStatus stall(imap->imap(), *env, a);
      return sync_round(imap->imap(), *env, a, memory, full, w, caps);
    };
    io.sleep = sleep_or_wake;
    run_engine(*env, account, std::move(wake), std::move(full_sync), stop, io);
  };
}

}  // namespace tovrel::engine
