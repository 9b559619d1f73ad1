// A file beside the store that names every outbox row the moment its message was delivered,
// before the store itself can be told (its write lock may be held by an engine for a while).
// A program killed in between would otherwise find the row still due at its next start and
// deliver the message a second time; start-up removes the rows the journal names first.
//
// It names at most the row being delivered: one line with its id, written with one write()
// and emptied again once the store has taken the delivery. Since the sender claims its next
// row only after that, a named row that is still claimed at start-up is the one that was in
// flight. The delivered message's bytes go to a file of their own beside it
// ("outbox-delivered-{id}.eml") before the line is written, so that start-up can still store
// the sent copy and queue its append: the server's sent folder gets the message once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "db/handle.h"

namespace tovrel::send {

class DeliveryJournal {
 public:
  // An empty path keeps no journal.
  explicit DeliveryJournal(std::filesystem::path path);
  ~DeliveryJournal();
  DeliveryJournal(const DeliveryJournal&) = delete;
  DeliveryJournal& operator=(const DeliveryJournal&) = delete;

  // Notes the row as delivered with the message as it went out; a failure is logged and
  // otherwise ignored.
  void record(std::int64_t outbox_id, std::string_view message);
  // Forgets it again once the store holds the delivery.
  void clear();

 private:
  std::filesystem::path path_;
  int fd_ = -1;                         // opened on first use; only the sender's thread uses it
  std::filesystem::path message_file_;  // of the row last recorded
};

// Where the journal at `journal` keeps the message of the outbox row `outbox_id`.
std::filesystem::path delivered_message_file(const std::filesystem::path& journal, std::int64_t outbox_id);

// The journal's file name in the data folder.
inline constexpr const char* kDeliveryJournalName = "outbox-delivered";

// Removes the claimed outbox rows the journal names (their messages went out before the
// program ended), stores their sent copies and queues their appends from the kept messages,
// and removes the files. Run at start-up, before claims are released.
void apply_delivery_journal(db::DbHandle& db, const std::filesystem::path& path);

}  // namespace tovrel::send
