/*
 * Builds the in-memory map in one go and answers look-ups from it. The rebuild loads the summaries
 * in key order, attaches the snooze states to them by binary search, then walks the messages in
 * the same key order to fill the array by row id. Each step relies on the sorted summaries of the
 * first. The version is stored last, so a build that fails or gives up leaves the map not current,
 * and callers must ask for that before they read it.
 */
#include "db/conv_map.h"

#include <algorithm>
#include <limits>

#include "db/column_reader.h"

namespace tovrel::db {
namespace {

// Bits of Conv::flags, which has room for 16. An unread inbox conversation has 1 + 16 = 17.
enum : std::uint16_t {
  kInbox = 1 << 0,
  kArchive = 1 << 1,
  kJunk = 1 << 2,
  kSent = 1 << 3,
  kUnread = 1 << 4,
  kFlagged = 1 << 5,
  kAttach = 1 << 6,
  kOther = 1 << 7,
  kTrash = 1 << 8,
  kAlive = 1 << 9,
};

// Beyond this many row ids per stored message (and a floor for small stores) the array by row
// id would be mostly holes; such a store keeps to the SQL path.
constexpr std::int64_t kMaxRowsPerMessage = 4;
constexpr std::int64_t kRowFloor = 1 << 20;

}  // namespace

Result<bool> ConvMap::current(Connection& conn) {
  if (!version_) return false;
  return TOVREL_TRY(data_version(conn)) == *version_;
}

// The binary search needs convs_ sorted by account, then thread id, as the rebuild's ORDER BY
// delivers it. It stops at the first key not below the wanted one, which may be another
// conversation's, hence the equality test.
std::uint32_t ConvMap::find(std::int64_t account_id, std::string_view thread) const {
  auto it = std::lower_bound(convs_.begin(), convs_.end(), std::pair(account_id, thread),
                             [&](const Conv& c, const auto& key) {
                               return c.account_id != key.first ? c.account_id < key.first : thread_id(c) < key.second;
                             });
  if (it == convs_.end() || it->account_id != account_id || thread_id(*it) != thread) return 0;
  return static_cast<std::uint32_t>(it - convs_.begin()) + 1;
}

Result<void> ConvMap::rebuild(Connection& conn) {
  version_.reset();
  convs_.clear();
  thread_ids_.clear();
  states_.clear();
  conv_of_.clear();
  // Read before the tables: should another connection commit in between, the stored version is the
  // older one and the map counts as stale.
  const std::int64_t version = TOVREL_TRY(data_version(conn));

  // The summaries in key order; the columns are read as strictly as the SQL path reads them.
  {
    auto st = TOVREL_TRY(conn.cached(
        "SELECT account_id, thread_id, last, inbox, archive, junk, sent, unread, flagged, attach, cnt, other, trash, "
        "alive FROM thread_sum ORDER BY account_id, thread_id"));
    while (TOVREL_TRY(st->step())) {
      ColumnReader r(*st);
      Conv c;
      c.account_id = TOVREL_TRY(r.integer(0));
      const std::string thread = TOVREL_TRY(r.text(1));
      c.last = TOVREL_TRY(r.integer(2));
      // In the order of columns 3 to 9 of the statement; i = 3 reads column 6, sent, and sets
      // kSent. Both lists must change together.
      const std::uint16_t bits[] = {kInbox, kArchive, kJunk, kSent, kUnread, kFlagged, kAttach};
      for (int i = 0; i < 7; ++i)
        if (TOVREL_TRY(r.flag(3 + i))) c.flags |= bits[i];
      c.cnt = TOVREL_TRY(r.integer(10));
      if (TOVREL_TRY(r.flag(11))) c.flags |= kOther;
      if (TOVREL_TRY(r.flag(12))) c.flags |= kTrash;
      if (TOVREL_TRY(r.flag(13))) c.flags |= kAlive;
      // Offsets into thread_ids_ have 32 bits. When the joined ids would outgrow them, the build
      // gives up without an error and leaves version_ unset.
      if (thread_ids_.size() + thread.size() > std::numeric_limits<std::uint32_t>::max()) {
        convs_.clear();
        thread_ids_.clear();
        return {};
      }
      c.thread_at = static_cast<std::uint32_t>(thread_ids_.size());
      c.thread_len = static_cast<std::uint32_t>(thread.size());
      thread_ids_ += thread;
      convs_.push_back(c);
    }
  }

  // Snoozes and wake-ups: few rows, each found by key.
  {
    auto st = TOVREL_TRY(
        conn.cached("SELECT account_id, thread_id, snooze_until, COALESCE(snooze_label,''), COALESCE(bumped_at,0) FROM "
                    "thread_state"));
    while (TOVREL_TRY(st->step())) {
      ColumnReader r(*st);
      const std::int64_t account = TOVREL_TRY(r.integer(0));
      const std::string thread = TOVREL_TRY(r.text(1));
      State s{TOVREL_TRY(r.optional_integer(2)), TOVREL_TRY(r.text(3)), TOVREL_TRY(r.integer(4))};
      // A state whose conversation has no summary is dropped. The size after the push is the index
      // plus one, so the first state gets 1 and 0 still means none.
      if (const std::uint32_t n = find(account, thread); n != 0) {
        states_.push_back(std::move(s));
        convs_[n - 1].state = static_cast<std::uint32_t>(states_.size());
      }
    }
  }

  // Every message's conversation: the index msg_thread holds (account, thread id, row id) in
  // the summaries' order, so one pass joins the two.
  std::int64_t rows = 0;
  std::int64_t top = 0;
  {
    auto st = TOVREL_TRY(conn.cached("SELECT count(*), COALESCE(max(id),0) FROM messages"));
    if (TOVREL_TRY(st->step())) {
      rows = TOVREL_TRY(ColumnReader(*st).integer(0));
      top = TOVREL_TRY(ColumnReader(*st).integer(1));
    }
  }
  // With 1,000 messages the highest row id may reach the floor of 1,048,576; with 1,000,000
  // messages it may reach 4,000,000.
  if (top > std::max(kRowFloor, rows * kMaxRowsPerMessage)) {
    convs_.clear();
    thread_ids_.clear();
    states_.clear();
    return {};
  }
  conv_of_.assign(static_cast<std::size_t>(top) + 1, 0);
  {
    // A merge of two sorted lists. With summaries (1,a), (1,c) and messages (1,a), (1,b), (1,c),
    // the first gets 1, the second moves `at` on but matches nothing and keeps 0, the third gets
    // 2. `at` stays put on a match, as the next message may belong to the same conversation.
    auto st = TOVREL_TRY(conn.cached(
        "SELECT account_id, thread_id, id FROM messages INDEXED BY msg_thread ORDER BY account_id, thread_id"));
    std::size_t at = 0;  // the first summary not below the current message's key
    while (TOVREL_TRY(st->step())) {
      ColumnReader r(*st);
      const std::int64_t account = TOVREL_TRY(r.integer(0));
      const std::string thread = TOVREL_TRY(r.text(1));
      const std::int64_t id = TOVREL_TRY(r.integer(2));
      auto below = [&](const Conv& c) {
        return c.account_id != account ? c.account_id < account : thread_id(c) < std::string_view(thread);
      };
      while (at < convs_.size() && below(convs_[at])) ++at;
      if (at < convs_.size() && convs_[at].account_id == account && thread_id(convs_[at]) == thread && id >= 0 &&
          id <= top)
        conv_of_[static_cast<std::size_t>(id)] = static_cast<std::uint32_t>(at) + 1;
    }
  }
  version_ = version;
  return {};
}

// `n` must lie in 1 to size(); it is not checked.
ThreadSum ConvMap::summary(std::uint32_t n, std::int64_t now, bool with_thread_id) const {
  const Conv& c = convs_[n - 1];
  ThreadSum t;
  t.account_id = c.account_id;
  if (with_thread_id) t.thread_id = std::string(thread_id(c));
  t.last = c.last;
  t.cnt = c.cnt;
  t.inbox = c.flags & kInbox;
  t.archive = c.flags & kArchive;
  t.junk = c.flags & kJunk;
  t.sent = c.flags & kSent;
  t.unread = c.flags & kUnread;
  t.flagged = c.flags & kFlagged;
  t.attach = c.flags & kAttach;
  t.other = c.flags & kOther;
  // `alive` matters only for a conversation with a message in the trash.
  t.trashed = (c.flags & kTrash) && !(c.flags & kAlive);
  std::int64_t bumped_at = 0;
  if (c.state != 0) {
    const State& s = states_[c.state - 1];
    if (with_thread_id) t.snooze_label = s.snooze_label;
    bumped_at = s.bumped_at;
    // The end is exclusive: a snooze until 1000 holds at 999 and is over at 1000.
    t.snoozed = s.snooze_until && now < *s.snooze_until;
  }
  t.sort_time = std::max(t.last, bumped_at);
  return t;
}

}  // namespace tovrel::db
