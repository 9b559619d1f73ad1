/*
 * Answers typed text from a contact list cached per database file. suggest_contacts normalises the
 * text, gets the list from ContactCache::get, filters it with match_contact, and sorts and copies
 * the best matches. An existing list is served at once, even when old, while a detached thread
 * builds its successor. Lists are never changed after they are stored, only replaced, so a lookup
 * may keep reading one without holding mu_.
 */
#include "convs/contact_suggestions.h"

#include <algorithm>
#include <thread>

#include "db/contacts.h"
#include "lib/clock.h"
#include "lib/log.h"
#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel::convs {
namespace {

constexpr auto kMaxAge = std::chrono::seconds(119);
constexpr std::size_t kMaxSuggestions = 6;

// The list of the database file `key`, read through a read-only connection of its own.
Result<std::vector<Contact>> build_from_file(const std::string& key) {
  auto conn = TOVREL_TRY(db::Connection::open(key, db::Connection::OpenMode::kReadOnly));
  TOVREL_TRY(conn.exec("PRAGMA busy_timeout=5000"));
  return build_contacts(conn, unix_time_now());
}

// Words are split at white space only: in "jean-luc picard" the needle "pic" is found, "luc" is
// not.
bool any_word_starts_with(std::string_view text, std::string_view needle) {
  std::size_t pos = 0;
  bool at_word_start = true;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = utf8::is_space(utf8::next(text, pos));
    if (!space && at_word_start && text.substr(at).starts_with(needle)) return true;
    at_word_start = space;
  }
  return false;
}

}  // namespace

std::optional<bool> match_contact(const Contact& contact, std::string_view needle) {
  const std::string name = to_lower(contact.name);
  if (contact.email.find(needle) == std::string::npos && name.find(needle) == std::string::npos) return std::nullopt;
  if (std::string_view(contact.email).starts_with(needle)) return true;
  if (const std::size_t at = contact.email.find('@'); at != std::string::npos) {
    std::string_view domain = std::string_view(contact.email).substr(at + 1);
    domain = domain.substr(0, domain.find('@'));
    if (domain.starts_with(needle)) return true;
  }
  return any_word_starts_with(name, needle);
}

// The rebuild threads are detached and use this object, so destruction waits for them, for up to a
// minute.
ContactCache::~ContactCache() { wait_idle(std::chrono::minutes(1)); }

Result<ContactList> ContactCache::get(db::DbHandle& reader, std::atomic<bool>& stale_flag) {
  std::string key;
  {
    auto guard = db::lock_db_reader(reader);
    key = db::main_database_file(guard.conn());
  }
  {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      Entry& e = it->second;
      // The exchange must stay behind the refreshing test; otherwise a flag raised during a
      // rebuild would be cleared without causing another.
      const bool stale = !e.refreshing && stale_flag.exchange(false);
      const bool due = stale || now_() - e.built_at > kMaxAge;
      if (due && !key.empty() && !e.refreshing) {
        // Marked and counted under the lock before the thread exists, so that no second lookup
        // starts the same rebuild and wait_idle cannot miss this one.
        e.refreshing = true;
        ++running_;
        ++started_;
        std::thread([this, key] { rebuild(key); }).detach();
      }
      return e.list;
    }
  }
  // Neither the reader lock nor mu_ is held during this build, so other lookups can proceed.
  Result<std::vector<Contact>> built = key.empty() ? fail("no database file") : build_from_file(key);
  if (!built) {
    auto guard = db::lock_db_reader(reader);
    built = build_contacts(guard.conn(), unix_time_now());
  }
  // If the build on the shared reader fails too, nothing is stored and the next lookup tries
  // again.
  auto list = std::make_shared<const std::vector<Contact>>(TOVREL_TRY(std::move(built)));
  std::lock_guard lock(mu_);
  entries_[key] = Entry{now_(), list, false};
  return ContactList(list);
}

void ContactCache::rebuild(const std::string& key) {
  auto built = build_from_file(key);
  std::lock_guard lock(mu_);
  if (built) {
    entries_[key] = Entry{now_(), std::make_shared<const std::vector<Contact>>(std::move(*built)), false};
  } else if (auto it = entries_.find(key); it != entries_.end()) {
    // A failed rebuild keeps the old list and its age; clearing the mark lets a later lookup start
    // another.
    it->second.refreshing = false;
  }
  // Comes after the entry is updated, so whoever sees the count reach 0 also finds the result in
  // place.
  --running_;
  idle_.notify_all();
}

bool ContactCache::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [&] { return running_ == 0; });
}

int ContactCache::rebuilds_started() {
  std::lock_guard lock(mu_);
  return started_;
}

ContactCache& contact_cache() {
  static ContactCache cache;
  return cache;
}

Result<std::vector<Contact>> suggest_contacts(db::DbHandle& reader, std::atomic<bool>& stale, std::string_view q,
                                              ContactCache& cache) {
  const std::string_view t = utf8::trim(q);
  std::vector<Contact> out;
  if (t.empty()) {
    // Nobody waits for an answer to blank text, so a failure is logged rather than returned.
    if (auto warm = cache.get(reader, stale); !warm) {
      log::warn(log::kDb, "the contact suggestions could not be built: {}", error_text(warm.error()));
    }
    return out;
  }
  const std::string needle = to_lower(t);
  const ContactList list = TOVREL_TRY(cache.get(reader, stale));
  struct Match {
    // Points into the list, which the local `list` keeps alive even if the cache replaces its
    // entry meanwhile.
    const Contact* contact;
    bool prefix;
  };
  std::vector<Match> matches;
  for (const Contact& c : *list) {
    if (auto prefix = match_contact(c, needle)) matches.push_back({&c, *prefix});
  }
  // A prefix match of weight 1 comes before an inner match of weight 9. Equal matches keep their
  // order in the list.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.prefix != b.prefix) return a.prefix;
    return std::strong_order(a.contact->weight, b.contact->weight) > 0;
  });
  for (std::size_t i = 0; i < matches.size() && i < kMaxSuggestions; ++i) out.push_back(*matches[i].contact);
  return out;
}

}  // namespace tovrel::convs
