// The HTML of a message for display with its inline pictures: the whole message downloaded
// and parsed again with "cid:" images embedded as data URLs, kept in a process-wide cache of
// the last 20 answers so that moving between open messages does not download them again.
//
// The cache is keyed by the row id together with the row's Message-ID, folder and UID:
// SQLite hands out the id of a deleted row again, and a new message under a reused id must
// never be shown with the deleted one's HTML. An entry whose row is gone or names another
// message now is dropped at the next lookup of its id.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "db/handle.h"
#include "db/message_fetch.h"
#include "lib/error.h"

namespace tovrel::fetch {

class MessageHtmlCache {
 public:
  static constexpr std::size_t kCapacity = 20;

  // The HTML stored for the id under this identity; entries of the id under another identity
  // (or none: the row is gone) are dropped. A hit does not move its entry.
  std::optional<std::string> find(std::int64_t id, const std::optional<db::MessageIdentity>& identity);
  // Appends an entry; the oldest goes when 20 were held.
  void add(std::int64_t id, const db::MessageIdentity& identity, std::string html);
  std::size_t size();

 private:
  struct Entry {
    std::int64_t id;
    db::MessageIdentity identity;
    std::string html;
  };
  std::mutex mu_;
  std::deque<Entry> entries_;  // oldest first; guarded by mu_
};

// The one cache of the process.
MessageHtmlCache& message_html_cache();

// The HTML of stored message `id` with its images embedded, or none when the message has no
// HTML part (nothing is cached then). Fails with fetch_raw_message's error text.
Result<std::optional<std::string>> message_html(db::DbHandle& writer, std::int64_t id,
                                                MessageHtmlCache& cache = message_html_cache());

}  // namespace tovrel::fetch
