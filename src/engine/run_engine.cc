#include "engine/run_engine.h"

#include <algorithm>

#include "db/accounts.h"
#include "db/ops.h"
#include "engine/discovery.h"
#include "lib/clock.h"
#include "lib/log.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr milliseconds kRoundInterval = 60s;
constexpr milliseconds kShortestWait = 500ms;
constexpr milliseconds kBackfillWait = 300ms;
constexpr milliseconds kShortestIdle = 5s;
constexpr milliseconds kAfterFailedRound = 5s;

enum class AccountRead { kFound, kGone, kFailed };

AccountRead read_account(const EngineEnv& env, std::int64_t id, db::Account& out, Error* error) {
  auto guard = db::lock_db(*env.db);
  auto a = db::load_account(guard.conn(), id);
  if (!a) {
    if (error != nullptr) *error = a.error();
    return AccountRead::kFailed;
  }
  if (!*a) return AccountRead::kGone;
  out = std::move(**a);
  return AccountRead::kFound;
}

// The wait after a round: what is left of the minute since the last round, cut short when a
// queued operation falls due, never below half a second.
milliseconds next_wait(const EngineEnv& env, std::int64_t id, const RoundMemory& memory, steady_clock::time_point now) {
  milliseconds wait = kRoundInterval;
  if (memory.last_round) {
    wait = std::max(milliseconds(0), kRoundInterval - duration_cast<milliseconds>(now - *memory.last_round));
  }
  std::optional<std::int64_t> run_at;
  {
    auto guard = db::lock_db(*env.db);
    run_at = db::next_op_due(guard.conn(), id).value_or(std::nullopt);
  }
  if (run_at) {
    const seconds due(std::max<std::int64_t>(*run_at - unix_time_now(), 0) + 1);
    if (duration_cast<seconds>(wait) >= due) wait = due;
  }
  wait = std::max(wait, kShortestWait);
  if (memory.backfill.busy) wait = std::min(wait, kBackfillWait);
  return wait;
}

// What went wrong at the root of a chain. The round puts its errors under the folder (and
// UID) they happened in, for the log; the account's status shows only the failure itself.
const std::string& root_message(const Error& e) {
  const Error* root = &e;
  while (root->cause() != nullptr) root = root->cause();
  return root->message();
}

}  // namespace

bool sleep_or_wake(milliseconds d, WakeSignal* wake, std::stop_token stop) {
  if (wake != nullptr) return wake->wait_for(d, stop) || stop.stop_requested();
  WakeSignal never;
  never.wait_for(d, stop);
  return stop.stop_requested();
}

void run_engine(const EngineEnv& env, std::int64_t id, std::shared_ptr<WakeSignal> wake,
                std::shared_ptr<std::atomic<bool>> full_sync, std::stop_token stop, const EngineIo& io) {
  std::unique_ptr<MailSession> session;
  seconds backoff = kFirstBackoff;
  imap::ServerCaps caps;
  bool idle_ok = false, idle_failed = false;
  RoundMemory memory;

  while (!stop.stop_requested()) {
    db::Account account;
    Error read_error = Error::make("");
    switch (read_account(env, id, account, &read_error)) {
      case AccountRead::kGone:
        return;  // the account was deleted: end quietly
      case AccountRead::kFailed:
        // An account row that cannot be read ends the task like a missing one; saving the
        // account starts a new engine.
        log::warn(log::kEngine, "account {}: could not read the account, its engine stops: {}", id,
                  error_text(read_error));
        return;
      case AccountRead::kFound:
        break;
    }

    if (session == nullptr) {
      if (!memory.last_round) env.set_status(id, "syncing", 0, 0, fmt::format("Connecting to {}\u2026", account.name));
      const auto started = io.now();
      auto attempt = [&]() -> Result<std::unique_ptr<MailSession>> {
        const std::string secret = TOVREL_TRY(io.login_secret(account));
        auto s = TOVREL_TRY(io.connect(account, secret));
        if (auto d = discover_folders(*env.db, *s, account); !d) {
          if (account.archive_folder.empty()) return std::unexpected(std::move(d).error());
          log::warn(log::kEngine, "folder list for {}: {}", account.name, error_text(d.error()));
        }
        return s;
      };
      auto connected = attempt();
      if (stop.stop_requested()) return;
      if (!connected) {
        const Error& e = connected.error();
        log::warn(log::kEngine, "account {}: {}", id, error_text(e));
        seconds wait = backoff;
        if (e.is_auth()) {
          env.set_status(id, "error", 0, 0, fmt::format("{} needs a new sign-in", account.name));
          wait = kSignInRetry;
        } else {
          env.set_status(id, "offline", 0, 0, fmt::format("{}: {}", account.name, e.message()));
        }
        backoff = std::min(backoff * 2, kMaxBackoff);
        io.sleep(wait, wake.get(), stop);
        continue;
      }
      session = std::move(*connected);
      backoff = kFirstBackoff;
      log::info(log::kEngine, "account {}: connected in {} ms", id,
                duration_cast<milliseconds>(io.now() - started).count());
      const auto names = session->capabilities();
      caps = names ? imap::server_caps_of(*names) : imap::ServerCaps{};
      idle_ok = !idle_failed && names && names->count("IDLE") == 1;
    }

    // Discovery may have changed the special folders since the first read.
    db::Account current;
    if (read_account(env, id, current, nullptr) == AccountRead::kFound) account = std::move(current);

    auto round = io.round(*session, account, memory, *full_sync, *wake, caps);
    if (stop.stop_requested()) return;
    if (!round) {
      log::warn(log::kEngine, "account {} sync: {}", id, error_text(round.error()));
      session.reset();
      env.set_status(id, "offline", 0, 0, fmt::format("{}: {}", account.name, root_message(round.error())));
      // The next pass reconnects; a wake does not cut this pause short, so a round that keeps
      // failing costs one connection every few seconds at most.
      io.sleep(kAfterFailedRound, nullptr, stop);
      continue;
    }
    if (!memory.backfill.busy) env.set_status(id, "ok", 0, 0, "");

    const milliseconds wait = next_wait(env, id, memory, io.now());
    if (idle_ok && !memory.backfill.busy && wait >= kShortestIdle) {
      auto outcome = session->wait_in_idle(wait, *wake, memory.inbox_seen);
      if (stop.stop_requested()) return;
      if (outcome) {
        log::debug(log::kEngine, "account {}: out of IDLE ({})", id,
                   *outcome == IdleOutcome::kChanged ? "news"
                   : *outcome == IdleOutcome::kWoken ? "woken"
                                                     : "timed out");
        memory.sync_now = *outcome == IdleOutcome::kChanged;
      } else if (io.is_connection_error(outcome.error())) {
        log::info(log::kEngine, "account {}: connection lost while waiting: {}", id, error_text(outcome.error()));
        memory.sync_now = true;
        session.reset();
      } else {
        log::warn(log::kEngine, "account {}: IDLE not usable, checking every minute instead: {}", id,
                  error_text(outcome.error()));
        idle_failed = true;
        memory.sync_now = true;
        session.reset();
      }
    } else {
      io.sleep(wait, wake.get(), stop);
    }
  }
}

}  // namespace tovrel::engine
