// Contact suggestions for the composer's address fields: matches of the typed piece among the
// user's correspondents (build_contacts), prefix matches first, then by weight. The list is
// built once per database and kept in a process-wide cache; a list older than 119 s, or one
// made stale by the caller's flag (set after mail was sent or a sent folder took new mail), is
// rebuilt on a thread of its own with a read-only connection of its own while lookups go on
// answering from the previous list.
//
// Only a first build (no list yet) runs on the caller's thread, and it too reads through a
// connection of its own: the shared reader is taken only to learn the database's file name,
// so a build never holds up the conversation list for longer than one short query. When no
// connection of its own can be opened (a database without a file), the build runs on the
// shared reader and is never repeated in the background.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convs/contacts.h"
#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::convs {

using ContactList = std::shared_ptr<const std::vector<Contact>>;

// None when the contact does not match; else whether the needle begins its email, its domain
// or a word of its name.
std::optional<bool> match_contact(const Contact& contact, std::string_view needle);

class ContactCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ContactCache(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}
  ~ContactCache();

  // The current list of the reader's database, built at once when there is none. A set
  // `stale` is taken (cleared) by a lookup that finds the list not being rebuilt, and starts a
  // rebuild; a set that comes during a rebuild waits for the next lookup after it.
  Result<ContactList> get(db::DbHandle& reader, std::atomic<bool>& stale);

  // Tests: waits until no background rebuild runs (true), or `limit` passes (false).
  bool wait_idle(std::chrono::milliseconds limit);
  // Tests: how many background rebuilds were started.
  int rebuilds_started();

 private:
  struct Entry {
    std::chrono::steady_clock::time_point built_at;
    ContactList list;
    bool refreshing = false;
  };
  void rebuild(const std::string& key);

  Clock now_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, Entry> entries_;  // guarded by mu_
  int running_ = 0;                       // guarded by mu_
  int started_ = 0;                       // guarded by mu_
};

// The one cache of the process.
ContactCache& contact_cache();

// At most 6 contacts for the typed text `q`; an empty (or blank) `q` only warms the cache and
// answers none. `stale` is the store's flag of new correspondents (ContactCache::get).
Result<std::vector<Contact>> suggest_contacts(db::DbHandle& reader, std::atomic<bool>& stale, std::string_view q,
                                              ContactCache& cache = contact_cache());

}  // namespace tovrel::convs
