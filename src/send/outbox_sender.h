// The outbox sender: the one task that delivers the outbox. Each pass takes the due rows in
// id order, claims each (`sending` 1), assembles the message anew (a new Message-ID and Date
// every attempt) and delivers it through SMTP or, for Microsoft OAuth accounts whose SMTP
// sign-in is refused, through Microsoft Graph; then it waits until the next row falls due (1
// to 30 s) or until it is woken.
//
// A delivery is recorded the moment it happened (for SMTP when the server took the message,
// before QUIT): first in the delivery journal (delivery_journal.h), then in one short
// transaction that deletes the row and stores the sent copy (prepared before the delivery) in
// the sent folder with its `append` operation, so a crash leaves both or neither. A failure of the copy is undone alone
// and logged; it never keeps the row, so a delivered message is not sent again. A failed attempt releases the row with
// one more attempt and the failure's outer text, due again min(60 x attempts, 900) s later, logs "send failed: {full
// text}" and emits `send-failed` with the outer text.
//
// A row whose draft cannot be read is never claimed; it is named in one warning, recorded as a
// failed attempt with the text kUnreadableDraft (so the outbox shows it as failed), and left
// out of the next wake-up's time, so it does not wake the sender over and over.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "db/handle.h"
#include "engine/registry.h"
#include "lib/wake_signal.h"
#include "platform/app_handle.h"
#include "send/delivery_journal.h"

namespace tovrel::send {

// The failure recorded for a row whose draft cannot be read.
inline constexpr std::string_view kUnreadableDraft = "This message cannot be read, so it cannot be sent";

struct SenderEnv {
  std::shared_ptr<db::DbHandle> db;        // the writer
  engine::Registry* engines = nullptr;     // woken for the sent copy's append
  const platform::AppSlot* app = nullptr;  // mail-changed and send-failed
  std::string graph_origin;                // "https://host" of Microsoft Graph; empty: no Graph delivery
  // Told after every delivery, so contact suggestions take in the new recipients.
  std::function<void()> contacts_changed;
  // Where deliveries are noted before the store is told (delivery_journal.h); empty: nowhere.
  std::filesystem::path delivery_journal;
};

class OutboxSender {
 public:
  explicit OutboxSender(SenderEnv env) : env_(std::move(env)), journal_(env_.delivery_journal) {}

  // One pass: delivers every row due now, and answers the wait before the next pass.
  std::chrono::seconds run_pass();

  // Passes until `stop` is requested; a pass starts at once, then after each wait, which
  // `wake` cuts short.
  void run(WakeSignal& wake, std::stop_token stop);

 private:
  struct DueRow;
  void deliver_row(const DueRow& row);
  void mark_unreadable(db::Connection& conn, std::int64_t id, std::int64_t attempts);
  std::chrono::seconds next_wait();
  bool graph_account(std::int64_t id);
  void add_graph_account(std::int64_t id);

  SenderEnv env_;
  DeliveryJournal journal_;
  // Microsoft accounts whose mail goes straight to Graph: those for which Graph delivered
  // once. Only grows; not stored.
  std::mutex graph_mu_;
  std::set<std::int64_t> graph_accounts_;  // guarded by graph_mu_
  // Rows whose draft did not read, warned about once; only the sender's thread uses it.
  std::set<std::int64_t> unreadable_;
};

// The retry distance after the `attempts`-th failure: min(60 x attempts, 900) seconds.
std::int64_t retry_delay(std::int64_t attempts);

// The sender's task for the program: OutboxSender(env).run(wake, stop).
void outbox_sender_loop(SenderEnv env, WakeSignal& wake, std::stop_token stop);

}  // namespace tovrel::send
