// The engine task of one account: keep a signed-in session, run sync rounds, report status,
// wait (in IDLE when the server allows it) and back off after failures. It ends when its
// account is gone or its stop token is requested.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "db/accounts.h"
#include "engine/env.h"
#include "engine/mail_session.h"
#include "imap/session/server_caps.h"
#include "imap/sync/backfill.h"
#include "imap/sync/drafts_mirror.h"

namespace tovrel::engine {

// What the engine remembers between its rounds; the round reads and writes it.
struct RoundMemory {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> last_round;       // none until a round synchronised folders
  Clock::time_point last_full_round = Clock::now();  // the engine's start until a full round
  bool full_pending = false;                         // a full round was asked for and has not run yet
  bool sync_now = false;                             // the server reported news: synchronise at once
  imap::BackfillMemory backfill;                     // the backfill of older mail
  std::optional<imap::DraftsSeen> drafts_seen;       // the drafts folder at the last whole mirror
  // The inbox as its last synchronisation selected it; the wait in IDLE compares it with what
  // it selects, so mail that came during the round is not left for the next minute.
  std::optional<imap::MailboxMark> inbox_seen;
};

// The engine's links to the world, replaceable in tests.
struct EngineIo {
  // The account's secret: its password, or a current access token.
  std::function<Result<std::string>(const db::Account&)> login_secret;
  // A signed-in session within its own deadline.
  std::function<Result<std::unique_ptr<MailSession>>(const db::Account&, const std::string& secret)> connect;
  // Whether an error means the connection is gone, as opposed to a refusal.
  std::function<bool(const Error&)> is_connection_error;
  // One sync round on the session.
  std::function<Result<void>(MailSession&, const db::Account&, RoundMemory&, std::atomic<bool>& full_sync,
                             WakeSignal& wake, const imap::ServerCaps& caps)>
      round;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Sleeps for `d`; true when the wake signal (when given) or a stop ended it early.
  std::function<bool(std::chrono::milliseconds d, WakeSignal* wake, std::stop_token stop)> sleep;
};

// The back-off after failed connection attempts: 10, 20, 40 ... seconds, at most 300.
inline constexpr std::chrono::seconds kFirstBackoff{10};
inline constexpr std::chrono::seconds kMaxBackoff{300};
// The wait after a refused sign-in.
inline constexpr std::chrono::seconds kSignInRetry{900};

void run_engine(const EngineEnv& env, std::int64_t account, std::shared_ptr<WakeSignal> wake,
                std::shared_ptr<std::atomic<bool>> full_sync, std::stop_token stop, const EngineIo& io);

// The sleeper used outside tests: a timer raced with the wake signal and the stop token.
bool sleep_or_wake(std::chrono::milliseconds d, WakeSignal* wake, std::stop_token stop);

}  // namespace tovrel::engine
