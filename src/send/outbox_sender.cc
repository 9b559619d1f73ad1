/*
 * Takes the due outbox rows from the store and delivers them one after another on the sender's
 * thread. The loop in run calls run_pass, which reads and parses the due rows under the database
 * lock, drops the lock and hands the rows to deliver_row; next_wait then sets the pause.
 * deliver_row claims its row, builds the message, tries SMTP and, for some accounts, Graph, and
 * ends in a recorded delivery or a recorded failure. Its steps take the database lock separately,
 * so a slow server does not block other users of the store.
 */
#include "send/outbox_sender.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "db/accounts.h"
#include "db/messages.h"
#include "db/ops.h"
#include "db/outbox.h"
#include "drafts/draft.h"
#include "drafts/outgoing_message.h"
#include "engine/login_secret.h"
#include "lib/base64.h"
#include "lib/clock.h"
#include "lib/crash_point.h"
#include "lib/log.h"
#include "parse/message.h"
#include "send/graph_delivery.h"
#include "send/sent_copy.h"
#include "send/smtp_delivery.h"

namespace tovrel::send {
namespace {

constexpr std::string_view kSmtpTarget = "tovrel_lib::smtp";

// The signs of a refused SMTP sign-in that send a Microsoft account's mail to Graph.
bool sign_in_refused(std::string_view text) {
  // A case-sensitive substring search over the full error text. The SMTP client words a refusal as
  // "permanent error (535): ...", which the sign "(535)" matches; a text such as "Connection
  // error" matches none, so the failure stays an SMTP failure and the row is retried later.
  for (std::string_view sign : {"5.7.139", "SmtpClientAuthentication", "(535)", "535 "}) {
    if (text.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

struct Prepared {
  db::Account account;
  std::optional<drafts::ReplyHeaders> reply;
};

}  // namespace

// A due row with its draft already parsed, so that it can be delivered after the lock on the store
// is gone.
struct OutboxSender::DueRow {
  std::int64_t id = 0;
  drafts::Draft draft;
  std::int64_t attempts = 0;
};

// 1 gives 60, 14 gives 840, and from 15 on the result stays 900. Callers pass the count that
// includes the failure just met.
std::int64_t retry_delay(std::int64_t attempts) { return std::min<std::int64_t>(60 * attempts, 900); }

bool OutboxSender::graph_account(std::int64_t id) {
  std::lock_guard lock(graph_mu_);
  return graph_accounts_.contains(id);
}

void OutboxSender::add_graph_account(std::int64_t id) {
  std::lock_guard lock(graph_mu_);
  graph_accounts_.insert(id);
}

std::chrono::seconds OutboxSender::run_pass() {
  // Collected first and delivered after the block, because deliver_row takes the database lock
  // itself.
  std::vector<DueRow> due;
  {
    auto guard = db::lock_db(*env_.db);
    auto rows = db::due_outbox_rows(guard.conn(), unix_time_now());
    if (!rows) {
      log::warn(log::kEngine, "the due outbox rows could not be read: {}", error_text(rows.error()));
    } else {
      for (auto& row : *rows) {
        auto draft = drafts::parse_draft_json(row.draft);
        if (!draft) {
          // The insert reports whether the id is new to the set, so a row that comes up again in a
          // later pass is skipped without a second warning or another counted attempt.
          if (unreadable_.insert(row.id).second) mark_unreadable(guard.conn(), row.id, row.attempts);
          continue;
        }
        due.push_back({row.id, std::move(*draft), row.attempts});
      }
    }
  }
  for (const DueRow& row : due) deliver_row(row);
  return next_wait();
}

void OutboxSender::mark_unreadable(db::Connection& conn, std::int64_t id, std::int64_t attempts) {
  log::warn(log::kEngine, "outbox row {} is not sent: its draft cannot be read", id);
  // Recorded as a failed attempt, so the outbox shows the row as failed with this text.
  const std::int64_t next = attempts + 1;
  if (auto r = db::record_outbox_failure(conn, id, next, kUnreadableDraft, unix_time_now() + retry_delay(next)); !r) {
    log::warn(log::kEngine, "the failure of outbox row {} could not be recorded: {}", id, error_text(r.error()));
  }
}

std::chrono::seconds OutboxSender::next_wait() {
  std::optional<std::int64_t> earliest;
  {
    auto guard = db::lock_db(*env_.db);
    auto times = db::outbox_send_times(guard.conn());
    if (!times) {
      log::warn(log::kEngine, "the outbox's send times could not be read: {}", error_text(times.error()));
      // With no times to go by, the longest wait applies, so a failing store is not asked in a
      // tight loop.
      return std::chrono::seconds(30);
    }
    for (const auto& [id, at] : *times) {
      if (unreadable_.contains(id)) continue;
      earliest = earliest ? std::min(*earliest, at) : at;
    }
  }
  if (!earliest) return std::chrono::seconds(30);
  const std::int64_t d = *earliest - unix_time_now();
  // The lower bound keeps overdue rows from causing passes without a pause: a row due 5 s ago or
  // in 1 s gives 1 s, one due in 12 s gives 12 s, one due in 100 s gives 30 s.
  if (d < 2) return std::chrono::seconds(1);
  return std::chrono::seconds(std::min<std::int64_t>(d, 30));
}

void OutboxSender::deliver_row(const DueRow& row) {
  {
    auto guard = db::lock_db(*env_.db);
    auto claimed = db::claim_outbox(guard.conn(), row.id);
    if (!claimed) {
      log::warn(log::kEngine, "outbox row {} could not be claimed: {}", row.id, error_text(claimed.error()));
      // Without a claim there is no attempt to count, so no failure is recorded.
      return;
    }
    if (!*claimed) return;  // cancelled, or held elsewhere
  }

  // Declared out here because record_delivery uses all three, while attempt fills them before it
  // contacts a server.
  std::optional<drafts::OutgoingMessage> message;
  std::optional<db::Account> account;
  SentCopy sent_copy;
  // Records the delivery the moment it happened: the row goes, and the sent copy with its
  // append comes in the same transaction, so a crash leaves both or neither; a failure of the
  // copy is undone alone (savepoint), logged, and never keeps the row.
  bool recorded = false;
  auto record_delivery = [&] {
    // For SMTP this runs first from inside the transfer and again after attempt has succeeded; for
    // Graph just the second call happens. The flag makes the second call harmless, and it is set
    // before the work, so a failed record is not tried again here.
    if (recorded) return;
    recorded = true;
    journal_.record(row.id, message->bytes);  // before the write lock, which an engine may hold for a while
    crash_point("delivery-journal-written");
    auto guard = db::lock_db(*env_.db);
    // An error returned from this body fails the whole transaction, row deletion included. A
    // failed sent copy is therefore caught inside and not returned.
    auto done = db::in_transaction(guard.conn(), db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
      TOVREL_TRY(db::delete_outbox(guard.conn(), row.id));
      TOVREL_TRY(guard.conn().exec("SAVEPOINT sent_copy"));
      if (auto stored = store_sent_copy(guard.conn(), *account, sent_copy); !stored) {
        log::warn(log::kEngine, "the sent copy of outbox row {} could not be stored: {}", row.id,
                  error_text(stored.error()));
        TOVREL_TRY(guard.conn().exec("ROLLBACK TO sent_copy"));
      }
      // ROLLBACK TO undoes the work but leaves the savepoint open, so it is released on both
      // paths.
      return guard.conn().exec("RELEASE sent_copy");
    });
    if (!done) {
      // The journal keeps naming the row, so the next start removes it instead of sending it.
      log::warn(log::kEngine, "outbox row {} was sent but could not be removed: {}", row.id, error_text(done.error()));
      return;
    }
    journal_.clear();
  };

  auto attempt = [&]() -> Result<void> {
    Prepared p;
    {
      auto guard = db::lock_db(*env_.db);
      auto loaded = TOVREL_TRY(db::load_account(guard.conn(), row.draft.acc));
      if (!loaded) return fail("Account no longer exists");
      p.account = std::move(*loaded);
      // Other modes leave `reply` empty, and the message is then built without reply headers.
      if (row.draft.mode == "reply" || row.draft.mode == "replyall") {
        p.reply = drafts::load_reply_headers(guard.conn(), row.draft.conv);
      }
    }
    account = p.account;
    const std::string secret = TOVREL_TRY(engine::get_login_secret(p.account));
    message = TOVREL_TRY(drafts::build_outgoing_message(p.account, row.draft, p.reply, std::nullopt));
    // Done before the transfer, so that parsing and encoding do not lengthen the time between the
    // server's acceptance and the record.
    sent_copy = prepare_sent_copy(message->bytes);

    // An account that Graph has served before skips the SMTP attempt, which would be refused first
    // each time.
    bool use_graph = p.account.auth == "microsoft" && graph_account(p.account.id);
    if (!use_graph) {
      auto sent = smtp_send(p.account, secret, *message, record_delivery);
      if (sent) return {};
      const std::string text = error_text(sent.error());
      // Other failures, such as a refused recipient or a lost connection, are returned as they are
      // and do not lead to Graph.
      if (p.account.auth != "microsoft" || !sign_in_refused(text)) return sent;
      log::info(kSmtpTarget, "SMTP sign-in refused for account {}, sending through Microsoft Graph: {}", p.account.id,
                text);
    }
    TOVREL_TRY(graph_send_mail(env_.graph_origin, p.account, row.draft.bcc, message->bytes));
    // Reached after a successful Graph delivery; had Graph failed, the next attempt would start
    // with SMTP again.
    add_graph_account(p.account.id);
    return {};
  };

  auto outcome = attempt();
  if (!outcome) {
    const Error& e = outcome.error();
    log::warn(log::kEngine, "send failed: {}", error_text(e));
    const std::int64_t attempts = row.attempts + 1;
    {
      auto guard = db::lock_db(*env_.db);
      // The row gets the outer message, as the user sees it; the log line above has the full
      // chain.
      if (auto r = db::record_outbox_failure(guard.conn(), row.id, attempts, e.message(),
                                             unix_time_now() + retry_delay(attempts));
          !r) {
        log::warn(log::kEngine, "the failure of outbox row {} could not be recorded: {}", row.id,
                  error_text(r.error()));
      }
    }
    if (env_.app != nullptr) {
      if (platform::AppHandle* handle = env_.app->get()) handle->emit("send-failed", e.message());
    }
    return;
  }

  // The first record for a Graph delivery; after SMTP acceptance it returns at once.
  record_delivery();
  // Lets the account's engine pick up the append that store_sent_copy may have queued.
  if (env_.engines != nullptr) env_.engines->wake(account->id, false);
  if (env_.contacts_changed) env_.contacts_changed();
  if (env_.app != nullptr) platform::emit_mail_changed(*env_.app);
}

void OutboxSender::run(WakeSignal& wake, std::stop_token stop) {
  // The stop request is looked at between passes, so a pass under way still works through its due
  // rows.
  while (!stop.stop_requested()) {
    const auto wait = run_pass();
    wake.wait_for(wait, stop);
  }
}

void outbox_sender_loop(SenderEnv env, WakeSignal& wake, std::stop_token stop) {
  // Runs on the calling thread until stopped; the remembered Graph accounts and unreadable rows
  // last as long as this one object.
  OutboxSender(std::move(env)).run(wake, stop);
}

}  // namespace tovrel::send
