// The user's actions as the server ends up holding them, against a private Dovecot as it comes
// and once advertising neither MOVE, UIDPLUS, CONDSTORE nor IDLE: actions chained within the
// replay delay, undo of actions that changed nothing, another client that moves a message
// before our delayed move runs, and a seeded run of random actions with undo while another
// client changes the same mailbox.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "commands/conv_actions.h"
#include "db/ops.h"
#include "engine/discovery.h"
#include "engine/imap_mail_session.h"
#include "engine/sync_round.h"
#include "harness/sync_fixture.h"
#include "imap/sync/ops_queue.h"

namespace tovrel::imap {
namespace {

// Without MOVE, UIDPLUS, CONDSTORE and IDLE.
constexpr const char* kBareCapabilities = "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE LITERAL+ SPECIAL-USE";

// Every folder a message can be in during these tests; "Projects" is the label the user adds,
// "Elsewhere" a folder only the other client moves messages into.
const char* const kFolders[] = {"INBOX", "Archive", "Trash", "Junk", "Projects", "Elsewhere"};

// One copy of a message: where it lies and its two flags.
struct Copy {
  std::string folder;
  bool seen = false;
  bool flagged = false;
  auto operator<=>(const Copy&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Copy& c) {
  return out << c.folder << (c.seen ? " seen" : "") << (c.flagged ? " flagged" : "");
}
// Message-ID (without angle brackets) -> its copies, sorted.
using Holding = std::map<std::string, std::vector<Copy>>;

// The messages whose copies differ, one line each.
std::string differences(const Holding& got, const Holding& want) {
  std::set<std::string> ids;
  for (const auto& [id, c] : got) ids.insert(id);
  for (const auto& [id, c] : want) ids.insert(id);
  std::ostringstream out;
  for (const std::string& id : ids) {
    const auto g = got.find(id);
    const auto w = want.find(id);
    const std::vector<Copy> none;
    const auto& gc = g == got.end() ? none : g->second;
    const auto& wc = w == want.end() ? none : w->second;
    if (gc == wc) continue;
    out << id << ":";
    for (const Copy& c : gc) out << " [" << c << "]";
    out << " instead of";
    for (const Copy& c : wc) out << " [" << c << "]";
    out << "\n";
  }
  return out.str();
}

std::string role_of(const std::string& folder) {
  if (folder == "INBOX") return "inbox";
  if (folder == "Archive") return "archive";
  if (folder == "Trash") return "trash";
  if (folder == "Junk") return "junk";
  return "other";
}

// What an action does to a conversation of one message with one copy (another's message); a
// purged message is left with no folder.
Copy after_action(Copy c, const std::string& action) {
  if (c.folder.empty()) return c;
  const std::string role = role_of(c.folder);
  if (action == "purge" && role == "trash") c.folder = "";
  if (action == "done" && (role == "inbox" || role == "other")) c.folder = "Archive";
  if (action == "trash" && role != "trash") c.folder = "Trash";
  if (action == "label" && c.folder != "Projects" && (role == "inbox" || role == "archive" || role == "other"))
    c.folder = "Projects";
  if (action == "restore" && role != "inbox") c.folder = "INBOX";
  if (action == "pin") c.flagged = true;
  if (action == "unpin") c.flagged = false;
  if (action == "read") c.seen = true;
  if (action == "unread") c.seen = false;
  return c;
}

const char* const kActions[] = {"done", "trash", "label", "restore", "pin", "unpin", "read", "unread", "purge"};

std::string mail(const std::string& message_id, const std::string& subject) {
  return TestMail{.subject = subject, .message_id = message_id}.text();
}

testing::Dovecot::Options server_options(bool bare) {
  testing::Dovecot::Options o;
  if (bare) o.capabilities = kBareCapabilities;
  return o;
}

// The parameter: whether the server advertises the bare capability list.
class ActionReplay : public SyncTest, public ::testing::WithParamInterface<bool> {
 protected:
  ActionReplay() : SyncTest(server_options(GetParam())) {
    auto names = session->capabilities();
    EXPECT_TRUE(names) << error_text(names.error());
    if (names) caps = server_caps_of(*names);
    for (const char* f : {"Projects", "Elsewhere"}) dovecot.doveadm({"mailbox", "create", "-u", "alice", f});
  }

  // The folders and their roles as the engine finds them, then a first round.
  void start() {
    engine::ImapMailSession other(sign_in());
    auto found = engine::discover_folders(t.db(), other, account());
    ASSERT_TRUE(found) << error_text(found.error());
    round();
  }
  // A full round of the engine: the queue, then every folder with removals.
  void round() {
    full = true;
    auto r = engine::sync_round(*session, t.env(), account(), memory, full, wake, caps);
    ASSERT_TRUE(r) << error_text(r.error());
  }
  // What a woken engine does first: the rows due now.
  void replay() {
    auto r = run_ops_queue(*session, t.db(), account(), caps, &t.env().draft_uploads);
    ASSERT_TRUE(r) << error_text(r.error());
  }
  // Lets `seconds` pass for the queue: pending rows fall due that much sooner.
  void pass(int seconds) { t.exec(fmt::format("UPDATE ops SET run_at=run_at-{} WHERE done=0", seconds)); }
  // Rounds until nothing is pending any more (deferred rows included).
  void settle() {
    for (int i = 0; i < 6; ++i) {
      pass(30);
      round();
      if (t.value("SELECT COUNT(*) FROM ops WHERE done=0") == "0") break;
    }
    round();
    EXPECT_EQ(t.value("SELECT COUNT(*) FROM ops WHERE done=0"), "0");
  }

  std::string thread_of(const std::string& message_id) {
    return t.value("SELECT thread_id FROM messages WHERE account_id=1 AND message_id='" + message_id + "' LIMIT 1");
  }
  // The command `act` on the conversation of the message; answers the batch.
  std::string act(const std::string& action, const std::string& message_id) {
    const std::string conv = "1:" + thread_of(message_id);
    auto r = commands::act(t.db(), t.state->engines, {.convs = {conv}, .action = action, .label = "Projects"});
    EXPECT_TRUE(r) << action << " " << message_id << ": " << error_text(r.error());
    return r ? *r : "";
  }
  // The command `undo`.
  void undo(const std::string& batch) {
    auto r = commands::undo(t.db(), t.state->engines, batch);
    ASSERT_TRUE(r) << error_text(r.error());
  }

  // What the server holds, asked of doveadm; messages flagged \Deleted count as gone.
  Holding server() {
    Holding out;
    for (const char* folder : kFolders) {
      std::istringstream in(
          dovecot.doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.message-id flags", "mailbox", folder, "all"}));
      for (std::string line; std::getline(in, line);) {
        const auto mid = line.find("hdr.message-id=<");
        const auto flags = line.find(" flags=");
        if (mid == std::string::npos || flags == std::string::npos) continue;
        const std::string f = line.substr(flags + 7);
        if (f.find("\\Deleted") != std::string::npos) continue;
        const std::string id = line.substr(mid + 16, line.find('>', mid) - mid - 16);
        out[id].push_back({folder, f.find("\\Seen") != std::string::npos, f.find("\\Flagged") != std::string::npos});
      }
    }
    for (auto& [id, copies] : out) std::sort(copies.begin(), copies.end());
    return out;
  }
  // The store's confirmed rows (with UID).
  Holding store() {
    Holding out;
    auto g = db::lock_db(t.db());
    auto st =
        g->prepare("SELECT message_id, folder, seen, flagged FROM messages WHERE account_id=1 AND uid IS NOT NULL");
    EXPECT_TRUE(st);
    if (!st) return out;
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      out[st->column_text(0)].push_back({st->column_text(1), st->column_int(2) != 0, st->column_int(3) != 0});
    }
    for (auto& [id, copies] : out) std::sort(copies.begin(), copies.end());
    return out;
  }
  std::string local_rows() { return t.value("SELECT COUNT(*) FROM messages WHERE account_id=1 AND uid IS NULL"); }

  // Only the given messages of a holding.
  static Holding only(const Holding& h, const std::vector<std::string>& ids) {
    Holding out;
    for (const std::string& id : ids)
      if (auto it = h.find(id); it != h.end()) out[id] = it->second;
    return out;
  }

  ServerCaps caps;
  engine::RoundMemory memory;
  std::atomic<bool> full{false};
  WakeSignal wake;
};

// Two actions on one conversation, the second before the first one's move has reached the
// server: the server ends in the second action's state, from the inbox and from the trash.
TEST_P(ActionReplay, ChainedActionsWithinTheReplayDelayEndInTheSecondActionsState) {
  struct Start {
    const char* folder;
    const char* maildir_flags;
    Copy copy;
  };
  const Start starts[] = {{"INBOX", "S", {"INBOX", true, false}}, {"Trash", "F", {"Trash", false, true}}};
  struct Pair {
    std::string mid;
    Copy start;
    std::string first, second;
  };
  std::vector<Pair> pairs;
  for (const Start& s : starts) {
    std::vector<std::string> mails;
    for (const char* first : kActions) {
      for (const char* second : kActions) {
        const std::string mid = fmt::format("c{}@example.org", pairs.size());
        pairs.push_back({mid, s.copy, first, second});
        mails.push_back(mail(mid, fmt::format("{} then {} from {}", first, second, s.folder)));
      }
    }
    dovecot.write_maildir("alice", s.folder, mails, s.maildir_flags);
  }
  start();

  // The engine is woken after each action and carries out what is due at once (flags); the
  // moves wait their delay.
  for (const Pair& p : pairs) {
    act(p.first, p.mid);
    replay();
    if (thread_of(p.mid).empty()) continue;  // purged
    act(p.second, p.mid);
    replay();
  }
  settle();

  Holding want;
  for (const Pair& p : pairs) {
    const Copy end = after_action(after_action(p.start, p.first), p.second);
    if (!end.folder.empty()) want[p.mid] = {end};
  }
  const Holding on_server = server();
  for (const Pair& p : pairs) {
    SCOPED_TRACE(fmt::format("{} then {} from {}", p.first, p.second, p.start.folder));
    EXPECT_EQ(only(on_server, {p.mid}), only(want, {p.mid}));
  }
  EXPECT_EQ(store(), on_server);
  EXPECT_EQ(local_rows(), "0");
}

// Undo of an action that changed nothing, or changed only some copies, leaves the store and the
// server as they were, whether the undo comes before the engine replayed the action or after.
TEST_P(ActionReplay, UndoOfAnActionThatChangedNothingLeavesEverythingAsItWas) {
  struct Placed {
    const char* folder;
    const char* maildir_flags;
  };
  struct NoChange {
    const char* name;
    const char* action;
    std::vector<Placed> copies;  // of one message
  };
  const NoChange cases[] = {
      {"pin on a starred message", "pin", {{"INBOX", "SF"}}},
      {"unread on an unread message", "unread", {{"INBOX", ""}}},
      {"read on a message read in the archive only", "read", {{"INBOX", ""}, {"Archive", "S"}}},
      {"pin on a message starred in the archive only", "pin", {{"INBOX", "S"}, {"Archive", "SF"}}},
      {"unread on a message unread in the archive only", "unread", {{"INBOX", "S"}, {"Archive", ""}}},
      {"unpin on an unstarred message", "unpin", {{"INBOX", "S"}}},
      {"done on an archived message", "done", {{"Archive", "S"}}},
      {"trash on a trashed message", "trash", {{"Trash", "S"}}},
      {"restore on an inbox message", "restore", {{"INBOX", ""}}},
  };
  std::vector<std::string> ids;
  for (bool replayed_first : {false, true}) {
    for (const NoChange& c : cases) {
      const std::string mid = fmt::format("n{}@example.org", ids.size());
      ids.push_back(mid);
      for (const Placed& p : c.copies) dovecot.write_maildir("alice", p.folder, {mail(mid, c.name)}, p.maildir_flags);
    }
  }
  start();
  const Holding before = server();
  ASSERT_EQ(store(), before);

  std::size_t i = 0;
  for (bool replayed_first : {false, true}) {
    for (const NoChange& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, replayed_first ? ", undone after the replay" : ", undone at once"));
      const std::string mid = ids[i++];
      const std::string batch = act(c.action, mid);
      if (replayed_first) replay();
      undo(batch);
      replay();
      EXPECT_EQ(only(store(), {mid}), only(before, {mid})) << "right after the undo";
    }
  }
  settle();
  const Holding after = server();
  i = 0;
  for (bool replayed_first : {false, true}) {
    for (const NoChange& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, replayed_first ? ", undone after the replay" : ", undone at once"));
      const std::string mid = ids[i++];
      EXPECT_EQ(only(after, {mid}), only(before, {mid}));
    }
  }
  EXPECT_EQ(store(), after);
  EXPECT_EQ(local_rows(), "0");
}

// Another client moves or deletes the message before our delayed move runs, or moves it on
// from where our move put it before our sync came there: no local copy stays beside the one
// the server holds.
TEST_P(ActionReplay, AMessageAnotherClientMovedFirstIsShownOnceAtOnce) {
  dovecot.write_maildir("alice", "INBOX",
                        {mail("x1@example.org", "moved first"), mail("x2@example.org", "deleted first"),
                         mail("x3@example.org", "moved on")});
  start();
  auto other = sign_in();
  ASSERT_TRUE(other);
  auto other_uid = [&](const std::string& folder, const std::string& mid) -> std::uint32_t {
    EXPECT_TRUE(other->select(folder, false));
    auto found = other->uid_search_text("HEADER Message-ID", "<" + mid + ">");
    EXPECT_TRUE(found && found->size() == 1) << folder << " " << mid;
    return found && !found->empty() ? found->front() : 0;
  };
  auto other_move = [&](const std::string& from, const std::string& mid, const std::string& to) {
    const std::uint32_t uid = other_uid(from, mid);
    const auto set = SequenceSet::of(std::vector<std::uint32_t>{uid});
    ASSERT_TRUE(other->uid_copy(set, to));
    ASSERT_TRUE(other->uid_store(set, "+FLAGS.SILENT (\\Deleted)"));
    ASSERT_TRUE(other->expunge());
  };

  act("trash", "x1@example.org");
  act("done", "x2@example.org");
  act("trash", "x3@example.org");
  other_move("INBOX", "x1@example.org", "Elsewhere");
  ASSERT_TRUE(other->uid_store(SequenceSet::of(std::vector<std::uint32_t>{other_uid("INBOX", "x2@example.org")}),
                               "+FLAGS.SILENT (\\Deleted)"));
  ASSERT_TRUE(other->expunge());
  pass(10);
  replay();
  // Settled by the replay itself, before any sync: the placeholders of the lost moves are gone,
  // and the landed one carries its new UID.
  EXPECT_EQ(local_rows(), "0");
  EXPECT_EQ(t.value("SELECT COUNT(*) FROM messages WHERE message_id IN ('x1@example.org','x2@example.org')"), "0");
  other_move("Trash", "x3@example.org", "Elsewhere");
  round();

  const Holding want{{"x1@example.org", {{"Elsewhere", false, false}}},
                     {"x3@example.org", {{"Elsewhere", false, false}}}};
  EXPECT_EQ(server(), want);
  EXPECT_EQ(store(), want);
  EXPECT_EQ(local_rows(), "0");
}

// A copy whose UID the replay learned from its landed move, moved on by the user before the
// sync came to its folder: the sync does not take the server copy still there for new mail.
TEST_P(ActionReplay, ACopyMovedOnBeforeItsFolderWasSyncedIsNotTakenForNewMail) {
  dovecot.write_maildir("alice", "INBOX", {mail("y1@example.org", "archived, then trashed")});
  start();
  act("done", "y1@example.org");
  pass(10);
  replay();
  EXPECT_EQ(local_rows(), "0");
  act("trash", "y1@example.org");
  round();
  EXPECT_EQ(t.value("SELECT group_concat(folder) FROM messages WHERE message_id='y1@example.org'"), "Trash");
  act("restore", "y1@example.org");
  settle();
  const Holding want{{"y1@example.org", {{"INBOX", false, false}}}};
  EXPECT_EQ(server(), want);
  EXPECT_EQ(store(), want);
}

// Undo of a move that has reached the server brings the message back: the copy keeps its row
// (the one the UI shows) and is confirmed in its old folder by the replay of the inverse move.
TEST_P(ActionReplay, UndoOfALandedMoveKeepsTheRowAndBringsTheMessageBack) {
  dovecot.write_maildir("alice", "INBOX", {mail("z1@example.org", "archived, then undone")}, "S");
  start();
  const std::string row = t.value("SELECT id FROM messages WHERE message_id='z1@example.org'");
  const std::string batch = act("done", "z1@example.org");
  pass(10);
  replay();
  EXPECT_EQ(t.value("SELECT folder || ' ' || (uid IS NOT NULL) FROM messages WHERE message_id='z1@example.org'"),
            "Archive 1");
  undo(batch);
  replay();
  EXPECT_EQ(
      t.value("SELECT id || ' ' || folder || ' ' || (uid IS NOT NULL) FROM messages WHERE message_id='z1@example.org'"),
      row + " INBOX 1");
  settle();
  const Holding want{{"z1@example.org", {{"INBOX", true, false}}}};
  EXPECT_EQ(server(), want);
  EXPECT_EQ(store(), want);
}

// A seeded run: random actions of ours, a fifth of them undone within two seconds, while a
// second IMAP client appends, flags, moves and expunges; then quiet. The store equals the
// server, no local row is left, every message is there once, and each lies where the last
// action on it put it. TOVREL_SCENARIO_SEED replays a failing run.
TEST_P(ActionReplay, RandomActionsBesideAnotherClientEndAsTheLastActionLeftThem) {
  std::uint32_t seed = std::random_device{}();
  if (const char* s = std::getenv("TOVREL_SCENARIO_SEED")) seed = static_cast<std::uint32_t>(std::stoul(s));
  SCOPED_TRACE(fmt::format("seed {} (TOVREL_SCENARIO_SEED={} replays it)", seed, seed));
  std::mt19937 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

  // The model: where each message should end; none once expunged.
  std::map<std::string, std::optional<Copy>> model;
  int next_id = 0;
  auto fresh_id = [&] { return fmt::format("s{}@example.org", next_id++); };
  for (const char* flags : {"", "S", "SF"}) {
    std::vector<std::string> mails;
    for (int i = 0; i < 40; ++i) {
      const std::string mid = fresh_id();
      mails.push_back(mail(mid, "scenario " + mid));
      model[mid] = Copy{"INBOX", flags[0] == 'S', flags[0] != '\0' && flags[1] == 'F'};
    }
    dovecot.write_maildir("alice", "INBOX", mails, flags);
  }
  start();

  auto other = sign_in();
  ASSERT_TRUE(other);
  auto other_find = [&](const std::string& mid) -> std::optional<std::pair<std::string, std::uint32_t>> {
    for (const char* folder : kFolders) {
      if (!other->select(folder, false)) continue;
      auto found = other->uid_search_text("HEADER Message-ID", "<" + mid + ">");
      if (found && !found->empty()) return std::pair<std::string, std::uint32_t>(folder, found->front());
    }
    return std::nullopt;
  };
  auto other_remove = [&](std::uint32_t uid) {
    const auto set = SequenceSet::of(std::vector<std::uint32_t>{uid});
    EXPECT_TRUE(other->uid_store(set, "+FLAGS.SILENT (\\Deleted)"));
    EXPECT_TRUE(other->expunge());
  };

  std::map<std::string, std::string> history;  // what happened to each message, for a failure's report
  std::set<std::string> dirty;                 // changed by the other client since our last round
  std::set<std::string> taken;                 // taken by the other client from under a move of ours
  auto present = [&] {
    std::vector<std::string> out;
    for (const auto& [mid, c] : model)
      if (c) out.push_back(mid);
    return out;
  };
  // Whether the store holds the message with nothing of ours still on its way.
  auto settled = [&](const std::string& mid) {
    const std::string rows =
        t.value("SELECT group_concat(id) FROM messages WHERE account_id=1 AND message_id='" + mid + "'");
    if (rows.empty() || t.value("SELECT COUNT(*) FROM messages WHERE message_id='" + mid + "' AND uid IS NULL") != "0")
      return false;
    std::istringstream in(rows);
    for (std::string id; std::getline(in, id, ',');) {
      if (t.value("SELECT COUNT(*) FROM ops WHERE done=0 AND data LIKE '%\"id\":" + id + ",%'") != "0") return false;
    }
    return true;
  };
  // Whether every op of ours still waiting for the message is a move (its flags are on the server).
  auto only_moves_pending = [&](const std::string& mid) {
    const std::string rows =
        t.value("SELECT group_concat(id) FROM messages WHERE account_id=1 AND message_id='" + mid + "'");
    bool any = false;
    std::istringstream in(rows);
    for (std::string id; std::getline(in, id, ',');) {
      const std::string like = "'%\"id\":" + id + ",%'";
      if (t.value("SELECT COUNT(*) FROM ops WHERE done=0 AND kind<>'move' AND data LIKE " + like) != "0") return false;
      if (t.value("SELECT COUNT(*) FROM ops WHERE done=0 AND kind='move' AND data LIKE " + like) != "0") any = true;
    }
    return any;
  };

  int ours = 0, undone = 0, theirs = 0;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(fmt::format("step {}", step));
    const double r = std::uniform_real_distribution<double>(0, 1)(rng);
    if (r < 0.55) {
      // One of our actions on a message we know as the server has it.
      std::vector<std::string> candidates;
      for (const std::string& mid : present())
        if (!dirty.contains(mid) && !taken.contains(mid) && !thread_of(mid).empty()) candidates.push_back(mid);
      if (candidates.empty()) continue;
      const std::string mid = candidates[pick(candidates.size())];
      const std::string action = kActions[pick(std::size(kActions))];
      const Copy before = *model[mid];
      const std::string batch = act(action, mid);
      model[mid] = after_action(before, action);
      if (model[mid]->folder.empty()) model[mid] = std::nullopt;
      history[mid] += fmt::format("{}:{} ", step, action);
      ++ours;
      replay();
      if (chance(0.2) && action != "purge") {  // a purge offers no undo
        pass(static_cast<int>(pick(3)));
        undo(batch);
        model[mid] = before;
        history[mid] += "undo ";
        ++undone;
        replay();
      }
    } else if (r < 0.80) {
      // The other client.
      const auto all = present();
      if (all.empty() || chance(0.1)) {
        const std::string mid = fresh_id();
        ASSERT_TRUE(other->append("INBOX", "", mail(mid, "appended " + mid)));
        model[mid] = Copy{"INBOX", false, false};
        dirty.insert(mid);
        ++theirs;
        continue;
      }
      const std::string mid = all[pick(all.size())];
      if (taken.contains(mid)) continue;
      const bool ours_on_the_way = !settled(mid);
      if (ours_on_the_way && !only_moves_pending(mid)) continue;
      const auto where = other_find(mid);
      if (!where) continue;
      ASSERT_TRUE(other->select(where->first, false));
      const auto set = SequenceSet::of(std::vector<std::uint32_t>{where->second});
      Copy now = *model[mid];
      if (ours_on_the_way) {
        // From under our delayed move: the other client's change is the later one.
        now.folder = where->first;
        if (chance(0.5)) {
          EXPECT_TRUE(other->uid_copy(set, "Elsewhere"));
          other_remove(where->second);
          now.folder = "Elsewhere";
          model[mid] = now;
        } else {
          other_remove(where->second);
          model[mid] = std::nullopt;
        }
        taken.insert(mid);
        history[mid] += fmt::format("{}:theirs-from-under-move->{} ", step, model[mid] ? model[mid]->folder : "gone");
      } else {
        const std::size_t what = pick(6);
        if (what < 4) {
          const bool add = what % 2 == 0;
          const char* flag = what < 2 ? "\\Seen" : "\\Flagged";
          EXPECT_TRUE(other->uid_store(set, fmt::format("{}FLAGS.SILENT ({})", add ? '+' : '-', flag)));
          (what < 2 ? now.seen : now.flagged) = add;
          model[mid] = now;
        } else if (what == 4) {
          std::vector<std::string> to;
          for (const char* f : {"INBOX", "Archive", "Elsewhere"})
            if (f != where->first) to.push_back(f);
          now.folder = to[pick(to.size())];
          if (caps.move) {
            EXPECT_TRUE(other->uid_move(set, now.folder));
          } else {
            EXPECT_TRUE(other->uid_copy(set, now.folder));
            other_remove(where->second);
          }
          model[mid] = now;
        } else {
          other_remove(where->second);
          model[mid] = std::nullopt;
        }
        dirty.insert(mid);
        history[mid] +=
            fmt::format("{}:theirs->{} ", step, model[mid] ? (std::ostringstream() << *model[mid]).str() : "gone");
      }
      ++theirs;
    } else {
      const int seconds = 1 + static_cast<int>(pick(8));
      pass(seconds);
      for (auto& [mid, h] : history) h += fmt::format("+{}s ", seconds);
      round();
      dirty.clear();
    }
  }
  settle();

  Holding want;
  for (const auto& [mid, c] : model)
    if (c) want[mid] = {*c};
  const Holding on_server = server();
  EXPECT_EQ(on_server, want) << ours << " actions of ours (" << undone << " undone), " << theirs
                             << " of the other client\n"
                             << differences(on_server, want) << [&] {
                                  std::string h;
                                  for (const auto& [mid, steps] : history)
                                    if (on_server.contains(mid) != want.contains(mid) ||
                                        (on_server.contains(mid) && on_server.at(mid) != want.at(mid)))
                                      h += mid + ": " + steps + "\n";
                                  return h;
                                }();
  EXPECT_EQ(store(), on_server) << differences(store(), on_server);
  EXPECT_EQ(local_rows(), "0");
}

INSTANTIATE_TEST_SUITE_P(Imap, ActionReplay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BareCapabilities" : "AsItComes"; });

}  // namespace
}  // namespace tovrel::imap
