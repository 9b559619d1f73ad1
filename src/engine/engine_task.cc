#include "engine/engine_task.h"

#include <stop_token>

#include <fmt/format.h>

#include "engine/imap_mail_session.h"
#include "engine/run_engine.h"
#include "engine/sync_round.h"
#include "lib/wake_signal.h"
#include "net/cancel.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono_literals;

// How long a read may wait for the server before the account's status says what it waits for.
constexpr std::chrono::seconds kStallNotice = 30s;

// Shows a read that has stalled in the account's status for as long as the stall lasts, then
// puts back the status it replaced.
class StallStatus {
 public:
  StallStatus(imap::ImapSession& session, const EngineEnv& env, const db::Account& account) : session_(session) {
    session_.set_stall_notice(kStallNotice, [this, &env, &account](std::optional<std::string> waiting) {
      if (waiting) {
        replaced_.reset();
        if (env.registry != nullptr) {
          for (const SyncStatus& s : env.registry->statuses())
            if (s.acc == account.id) replaced_ = s;
        }
        env.set_status(account.id, "syncing", 0, 0,
                       fmt::format("{}: nothing received for {} s, waiting for {}", account.name, kStallNotice.count(),
                                   *waiting));
      } else if (replaced_) {
        env.set_status(account.id, replaced_->state, replaced_->done, replaced_->total, replaced_->message);
        replaced_.reset();
      }
    });
  }
  ~StallStatus() { session_.set_stall_notice(kStallNotice, nullptr); }
  StallStatus(const StallStatus&) = delete;
  StallStatus& operator=(const StallStatus&) = delete;

 private:
  imap::ImapSession& session_;
  std::optional<SyncStatus> replaced_;  // engine thread only
};

}  // namespace

EngineTask real_engine_task(std::shared_ptr<const EngineEnv> env) {
  return [env](std::int64_t account, std::shared_ptr<WakeSignal> wake, std::shared_ptr<std::atomic<bool>> full_sync,
               std::stop_token stop) {
    // Readable from the stop request on; nobody consumes it.
    WakeSignal stopping;
    std::stop_callback on_stop(stop, [&] { stopping.notify(); });
    net::CancelScope cancel(stopping.fd());

    EngineIo io;
    use_imap_server(io);
    io.round = [&env](MailSession& session, const db::Account& a, RoundMemory& memory, std::atomic<bool>& full,
                      WakeSignal& w, const imap::ServerCaps& caps) -> Result<void> {
      auto* imap = dynamic_cast<ImapMailSession*>(&session);
      if (imap == nullptr) return fail("the session does not speak IMAP");
      StallStatus stall(imap->imap(), *env, a);
      return sync_round(imap->imap(), *env, a, memory, full, w, caps);
    };
    io.sleep = sleep_or_wake;
    run_engine(*env, account, std::move(wake), std::move(full_sync), stop, io);
  };
}

}  // namespace tovrel::engine
