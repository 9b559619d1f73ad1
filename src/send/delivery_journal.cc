/*
 * Keeps a delivered outbox row from being sent twice when the program ends before the store learns
 * of the delivery. While running, record() writes the message file and then the id line, and
 * clear() takes both away. At start-up apply_delivery_journal() reads the ids, deletes the rows
 * still claimed and stores their sent copies in one transaction, and removes the files only after
 * that has succeeded.
 */
#include "send/delivery_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/accounts.h"
#include "db/outbox.h"
#include "lib/log.h"
#include "send/sent_copy.h"

namespace tovrel::send {

DeliveryJournal::DeliveryJournal(std::filesystem::path path) : path_(std::move(path)) {}

DeliveryJournal::~DeliveryJournal() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path delivered_message_file(const std::filesystem::path& journal, std::int64_t outbox_id) {
  return journal.parent_path() / (journal.filename().string() + "-" + std::to_string(outbox_id) + ".eml");
}

namespace {

// Writes the whole of `bytes` to a new file at `path`; false (errno set) when it could not.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write() may take only part of the bytes, so the loop goes on from `done`; an interrupted call
  // is repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close() may overwrite errno, which the caller turns into the logged text.
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return ::close(fd) == 0;
}

}  // namespace

void DeliveryJournal::record(std::int64_t outbox_id, std::string_view message) {
  if (path_.empty()) return;
  // The message first: a line in the journal always has its whole message beside it.
  message_file_ = delivered_message_file(path_, outbox_id);
  if (!write_whole_file(message_file_, message)) {
    log::warn(log::kEngine, "could not keep the delivered message of outbox row {}: {}", outbox_id,
              error_text(Error::from_errno(errno)));
  }
  // The descriptor stays open for later rows. O_APPEND matters after clear(): ftruncate() does not
  // move the file offset, so without it the line after "12\n" would start at offset 3, behind zero
  // bytes.
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const std::string line = std::to_string(outbox_id) + "\n";
  if (fd_ < 0 || ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    log::warn(log::kEngine, "could not note the delivery of outbox row {}: {}", outbox_id,
              error_text(Error::from_errno(errno)));
  }
}

// Empties the journal before removing the message, so that an end between the two steps leaves a
// message without a line, which start-up ignores, and not a line without its message.
void DeliveryJournal::clear() {
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    log::warn(log::kEngine, "could not empty the delivery journal: {}", error_text(Error::from_errno(errno)));
  }
  if (!message_file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(message_file_, ec);
    message_file_.clear();
  }
}

namespace {

Result<void> store_kept_copy(db::Connection& conn, std::int64_t account_id, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(fmt::format("the delivered message was not kept ({})", file.filename().string()));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return fail("the kept message is empty");
  auto account = TOVREL_TRY(db::load_account(conn, account_id));
  if (!account) return fail("Account no longer exists");
  return store_sent_copy(conn, *account, prepare_sent_copy(bytes));
}

}  // namespace

void apply_delivery_journal(db::DbHandle& db, const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return;
  std::vector<std::int64_t> ids;
  for (std::string line; std::getline(in, line);) {
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // The whole line must be a number: "12" is taken, while "12x" and an empty line are skipped.
    if (ec == std::errc{} && end == line.data() + line.size()) ids.push_back(id);
  }
  in.close();
  {
    auto guard = db::lock_db(db);
    db::Connection& conn = guard.conn();
    auto done = db::in_transaction(conn, db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
      for (std::int64_t id : ids) {
        // The account is looked up first because the sent copy needs it once the row is gone. A
        // row no longer claimed is passed over, which also makes it harmless to read the same
        // journal again.
        const auto account_id = TOVREL_TRY(db::claimed_outbox_account(conn, id));
        if (!account_id || !TOVREL_TRY(db::delete_claimed_outbox(conn, id))) continue;
        log::info(log::kEngine, "outbox row {} was delivered before the program ended; it is not sent again", id);
        // The sent copy the program could not record; as after any delivery, a failure to
        // store it is logged and never brings the row back.
        TOVREL_TRY(conn.exec("SAVEPOINT sent_copy"));
        if (auto stored = store_kept_copy(conn, *account_id, delivered_message_file(path, id)); !stored) {
          log::warn(log::kEngine, "the sent copy of outbox row {} could not be stored: {}", id,
                    error_text(stored.error()));
          // Undoes what a failed copy had written but keeps the row's deletion, which came before
          // the savepoint. ROLLBACK TO leaves the savepoint open, so the RELEASE below is needed
          // on both paths.
          TOVREL_TRY(conn.exec("ROLLBACK TO sent_copy"));
        }
        TOVREL_TRY(conn.exec("RELEASE sent_copy"));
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
  for (std::int64_t id : ids) std::filesystem::remove(delivered_message_file(path, id), ec);
  std::filesystem::remove(path, ec);
}

}  // namespace tovrel::send
