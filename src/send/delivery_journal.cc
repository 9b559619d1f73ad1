#include "send/delivery_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include "db/outbox.h"
#include "lib/log.h"

namespace tovrel::send {

DeliveryJournal::DeliveryJournal(std::filesystem::path path) : path_(std::move(path)) {}

DeliveryJournal::~DeliveryJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void DeliveryJournal::record(std::int64_t outbox_id) {
  if (path_.empty()) return;
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const std::string line = std::to_string(outbox_id) + "\n";
  if (fd_ < 0 || ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    log::warn(log::kEngine, "could not note the delivery of outbox row {}: {}", outbox_id,
              error_text(Error::from_errno(errno)));
  }
}

void DeliveryJournal::clear() {
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    log::warn(log::kEngine, "could not empty the delivery journal: {}", error_text(Error::from_errno(errno)));
  }
}

void apply_delivery_journal(db::DbHandle& db, const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return;
  std::vector<std::int64_t> ids;
  for (std::string line; std::getline(in, line);) {
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    if (ec == std::errc{} && end == line.data() + line.size()) ids.push_back(id);
  }
  in.close();
  {
    auto guard = db::lock_db(db);
    auto done = db::in_transaction(guard.conn(), db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
      for (std::int64_t id : ids) {
        if (TOVREL_TRY(db::delete_claimed_outbox(guard.conn(), id))) {
          log::info(log::kEngine, "outbox row {} was delivered before the program ended; it is not sent again", id);
        }
      }
      return {};
    });
    // Kept for the next start when the store cannot take it now.
    if (!done) {
      log::warn(log::kEngine, "delivered outbox rows could not be removed: {}", error_text(done.error()));
      return;
    }
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace tovrel::send
