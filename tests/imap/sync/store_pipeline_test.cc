// The store pipeline against the sequential path: the same mailboxes of a private Dovecot (the
// benchmarks' generated corpus, with its broken mail, and a few messages of our own), synced
// by folder synchronisation and the backfill once with the pipeline and once without it, each
// into a store of its own, must give the same stores table by table: the message rows, their
// references, the search index word by word, the conversation summaries and the folder
// states. Each case of the table syncs the same corpus under another keep period.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "db/folders.h"
#include "db/messages.h"
#include "harness/child_process.h"
#include "harness/dovecot_account.h"
#include "harness/imap_fixture.h"
#include "harness/store_fixture.h"
#include "harness/temp_dir.h"
#include "harness/test_state.h"
#include "imap/sync/backfill.h"
#include "imap/sync/store_pipeline.h"
#include "imap/sync/sync_folder.h"
#include "lib/clock.h"

namespace tovrel::imap {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kCorpus = 900;  // the sent folder's first sync takes the newest 800, the backfill the rest
constexpr std::int64_t kDay = 86'400;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A message of about `bytes` bytes (over the backfill's whole-body limit): a text and a base64
// attachment.
std::string large_message(std::size_t bytes) {
  std::string out =
      "From: Carol <carol@example.org>\r\nTo: alice@example.org\r\nSubject: the scans\r\n"
      "Message-ID: <scans@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "The scans are attached.\r\n--b\r\nContent-Type: application/octet-stream; name=\"scans.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  while (out.size() < bytes) out += std::string(76, 'Q') + "\r\n";
  return out + "--b--\r\n";
}

struct Case {
  const char* name;
  bool keep_cutoff;  // every other message of the sent folder is dated before the keep period
};

const Case kCases[] = {
    {"everything_kept", false},
    {"older_mail_as_text_only", true},
};

class AgainstSequential : public DovecotTest, public ::testing::WithParamInterface<Case> {
 protected:
  AgainstSequential() {
    // The corpus as the sent folder (a first sync takes 800 of its messages, the backfill the
    // rest), with mail of our own among its oldest; an archive holding copies of some of them,
    // so that known bodies are copied both in the first sync and in the backfill.
    const fs::path corpus = work / "corpus";
    testing::ChildProcess generator({"/usr/bin/python3", TOVREL_SOURCE_DIR "/bench/corpus/make_maildir.py",
                                     corpus.string(), "--count", std::to_string(kCorpus), "--seed", "15"},
                                    {}, work / "generator.log");
    EXPECT_EQ(generator.wait(120s), std::optional<int>(0)) << read_file(work / "generator.log");
    // Ours among the oldest (Dovecot numbers a new Maildir in the order of the files' times),
    // for the backfill, and among the newest, for the first sync.
    const std::pair<std::string, std::string> oldest[] = {
        {"1.M1Pown.corpus:2,S", large_message(400'000)},
        {"2.M2Pown.corpus:2,", "A digest without header lines\r\n\r\nitem one\r\n"},
        {"3.M3Pown.corpus:2,T", test_message(2, "deleted")},
    };
    for (const auto& [name, text] : oldest) std::ofstream(corpus / "cur" / name, std::ios::binary) << text;
    dovecot.import_maildir("alice", "Sent", corpus);
    for (const auto& [name, text] : oldest) fs::remove(corpus / "cur" / name);
    dovecot.write_maildir("alice", "Sent", {test_message(1, "kept")});
    dovecot.write_maildir("alice", "Sent", {test_message(3, "draft")}, "D");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpus / "cur")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> archived;
    for (std::size_t i = 0; i < files.size(); i += 9) archived.push_back(read_file(files[i]));
    dovecot.write_maildir("alice", "Archive", archived);

    if (GetParam().keep_cutoff) {
      // Dovecot takes a Maildir file's time as INTERNALDATE; set before the folder is opened.
      std::vector<fs::path> stored;
      for (const auto& e : fs::directory_iterator(dovecot.maildir("alice", "Sent") / "cur")) stored.push_back(e.path());
      std::sort(stored.begin(), stored.end());
      for (std::size_t i = 0; i < stored.size(); i += 2)
        fs::last_write_time(stored[i], fs::file_time_type::clock::now() - std::chrono::hours(24 * 700));
      cutoff = unix_time_now() - 365 * kDay;
    }
  }

  // A fresh store synced from the server: the sent folder, the archive, then backfill slots
  // until both are complete; with `workers` through the pipeline, without them sequentially.
  void sync_into(testing::TestState& store, FairPool* workers) {
    {
      auto g = db::lock_db(store.db());
      ASSERT_TRUE(testing::add_dovecot_account(g.conn(), dovecot));
    }
    db::Account account;
    {
      auto g = db::lock_db(store.db());
      auto a = db::load_account(g.conn(), 1);
      ASSERT_TRUE(a && *a);
      account = **a;
    }
    auto session = sign_in();
    ASSERT_TRUE(session);
    const std::vector<SyncFolder> folders = {{"Sent", "sent"}, {"Archive", "archive"}};
    for (const SyncFolder& f : folders) {
      auto r = sync_folder(*session, store.db(), account, {.folder = f.name, .role = f.role, .workers = workers});
      ASSERT_TRUE(r) << f.name << ": " << error_text(r.error());
    }
    BackfillMemory memory;
    for (int slot = 0; slot < 5 && memory.done.size() < folders.size(); ++slot) {
      auto r =
          backfill_slot(*session, store.db(), account, folders, memory, {.keep_cutoff = cutoff, .workers = workers});
      ASSERT_TRUE(r) << error_text(r.error());
    }
    EXPECT_EQ(memory.done.size(), folders.size());
  }

  // Every table the synchronisation writes, as text; `created` (the time of storing) aside.
  static std::map<std::string, std::string> tables(testing::TestState& store) {
    auto g = db::lock_db(store.db());
    db::Connection& conn = g.conn();
    EXPECT_TRUE(conn.exec("CREATE VIRTUAL TABLE temp.search_words USING fts5vocab(main, msg_fts, instance)"));
    const char* queries[][2] = {
        {"messages",
         "SELECT id,account_id,folder,role,uid,message_id,thread_id,in_reply_to,refs,from_name,from_email,to_json,"
         "cc_json,subject,date,snippet,body_text,body_html,rich,attachments,has_attach,seen,flagged,hex(text_z),"
         "hex(html_z),inline,partial,created>0 FROM messages ORDER BY id"},
        {"msg_refs", "SELECT rowid,account_id,ref_id,thread_id FROM msg_refs ORDER BY rowid"},
        {"msg_fts", "SELECT term,doc,col,offset FROM temp.search_words ORDER BY term,doc,col,offset"},
        {"search rows", "SELECT rowid FROM msg_fts ORDER BY rowid"},
        {"thread_sum", "SELECT * FROM thread_sum ORDER BY account_id,thread_id"},
        {"folders", "SELECT * FROM folders ORDER BY account_id,name"},
    };
    std::map<std::string, std::string> out;
    for (const auto& [name, sql] : queries) out[name] = db::testing::query_rows(conn, sql);
    return out;
  }

  // The first line where two dumps differ, for a readable failure.
  static std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i] != b[i]) {
        auto line_of = [&](const std::string& s) {
          return s.substr(start, s.find('\n', start) - start).substr(0, 300);
        };
        return "line " + std::to_string(line) + ":\n  sequential: " + line_of(a) + "\n  pipelined:  " + line_of(b);
      }
      if (a[i] == '\n') {
        ++line;
        start = i + 1;
      }
    }
    return "one is a prefix of the other (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes)";
  }

  testing::TempDir work;
  std::optional<std::int64_t> cutoff;
};

TEST_P(AgainstSequential, ThePipelineStoresWhatTheSequentialPathStores) {
  if (HasFatalFailure()) return;
  testing::TestState sequential, pipelined;
  sync_into(sequential, nullptr);
  sync_into(pipelined, &shared_workers());
  if (HasFatalFailure()) return;

  const auto want = tables(sequential);
  const auto got = tables(pipelined);
  for (const auto& [name, rows] : want) {
    EXPECT_TRUE(got.at(name) == rows) << name << " differ at " << first_difference(rows, got.at(name));
  }

  // What the comparison covered: the whole corpus with our own mail, copies, and partial rows.
  EXPECT_EQ(sequential.value("SELECT count(*) FROM messages WHERE folder='Sent'"), std::to_string(kCorpus + 3));
  EXPECT_NE(sequential.value("SELECT count(*) FROM messages WHERE folder='Archive'"), "0");
  EXPECT_EQ(sequential.value("SELECT count(*) FROM messages WHERE folder='Archive' AND id NOT IN (SELECT rowid FROM "
                             "msg_fts) AND uid IS NOT NULL") != "0",
            true);  // copies of known bodies have no search row of their own
  EXPECT_EQ(sequential.value("SELECT count(*) FROM messages WHERE partial=1") != "0", true);
  EXPECT_EQ(sequential.value("SELECT count(*) FROM messages WHERE subject='message 2' OR subject='message 3'"), "0");
}

INSTANTIATE_TEST_SUITE_P(StorePipeline, AgainstSequential, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch is stored whole or not at all: a message that cannot be stored (here a UID the
// folder holds already) takes the batch's earlier messages and its folder state with it, and
// the next batch is stored as usual.
TEST(StorePipelineBatch, AMessageThatCannotBeStoredTakesItsWholeBatchAlong) {
  testing::TestState t;
  ASSERT_EQ(t.value("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'alice@example.org') RETURNING id"), "1");
  StorePipeline pipe(t.db(), &shared_workers());
  auto batch_of = [&](std::initializer_list<std::uint32_t> uids, std::uint32_t last_uid) -> Result<void> {
    PendingBatch b = pipe.batch({1, "INBOX", "inbox"});
    for (std::uint32_t uid : uids) b.add({.uid = uid}, test_message(static_cast<int>(uid)), 1);
    TOVREL_TRY(pipe.submit(std::move(b), {.finish = [last_uid](db::Connection& conn) {
                             return db::save_folder_state(conn, 1, "INBOX", "inbox", 7, last_uid);
                           }}));
    return pipe.finish();
  };
  ASSERT_TRUE(batch_of({5}, 5));
  EXPECT_FALSE(batch_of({2, 5}, 6));
  EXPECT_EQ(t.value("SELECT group_concat(uid) FROM messages"), "5");
  EXPECT_EQ(t.value("SELECT count(*) FROM msg_fts"), "1");
  EXPECT_EQ(t.value("SELECT count(*) FROM thread_sum"), "1");
  EXPECT_EQ(t.value("SELECT last_uid FROM folders"), "5");
  ASSERT_TRUE(batch_of({7}, 7));
  EXPECT_EQ(t.value("SELECT group_concat(uid) FROM (SELECT uid FROM messages ORDER BY uid)"), "5,7");
  EXPECT_EQ(t.value("SELECT count(*) FROM msg_fts"), "2");
  EXPECT_EQ(t.value("SELECT last_uid FROM folders"), "7");
}

}  // namespace
}  // namespace tovrel::imap
