// Export and import of the settings file through their commands: real stores in temporary
// folders, the memory credential store, the file dialog's test stand-in and an engine
// stand-in that records which accounts it was started for.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "commands/export_settings.h"
#include "commands/import_settings.h"
#include "db/accounts.h"
#include "db/settings.h"
#include "db/templates.h"
#include "engine/registry.h"
#include "export/apply.h"
#include "export/sealing.h"
#include "export/settings_file.h"
#include "harness/child_process.h"
#include "harness/recording_handle.h"
#include "harness/store_fixture.h"
#include "harness/test_state.h"
#include "platform/credentials.h"
#include "platform/file_dialog.h"
#include "platform/secrets.h"
#include "templates/file_att.h"
#include "templates/templates_dir.h"

namespace tovrel::exporting {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::TestState;
using testing::write_file;

const std::string kPassphrase = "correct horse";
// Holds each byte value from 0 to 255 once. As a template file it contains a NUL and bytes that
// are not valid UTF-8, so handling the content as text somewhere on the way would show in the
// final comparison.
const std::string kLogo = [] {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}();

// Builds a row whose text fields are filled, so a field lost between export and import shows as a
// difference when the round trip compares whole accounts. Callers vary the address, which also
// goes into the name, and the kind of login.
db::Account account(std::string email, std::string auth = "password") {
  db::Account a;
  // Must come before email is moved from below; after the move its content is unspecified.
  a.name = "Name of " + email;
  a.display_name = "Ann Example";
  a.email = std::move(email);
  a.color = "#123456";
  a.sig = "<p>-- Ann</p>";
  a.adapt = true;
  a.provider = "imap";
  a.imap_host = "imap.example.org";
  a.imap_port = 993;
  a.imap_security = "tls";
  a.smtp_host = "smtp.example.org";
  a.smtp_port = 587;
  a.smtp_security = "starttls";
  a.username = "ann";
  a.append_sent = true;
  a.archive_folder = "Archive";
  a.sent_folder = "Sent";
  a.auth = std::move(auth);
  a.aliases = "a@example.org";
  return a;
}

// Members are destroyed in reverse order, so started and mu go before target and its engines. The
// destructor body therefore has to end whatever still refers to them.
struct Transfer : ::testing::Test {
  TempDir home;  // XDG_DATA_HOME of the importing installation
  TestState source;
  TestState target;
  platform::MemoryCredentialStore source_secrets;
  platform::MemoryCredentialStore target_secrets;
  std::shared_ptr<testing::RecordingHandle> page = std::make_shared<testing::RecordingHandle>();
  // Filled in the constructor body, not here, because XDG_DATA_HOME has to point at home before
  // the folder is asked for.
  fs::path target_templates;
  std::vector<std::int64_t> source_ids;

  std::mutex mu;
  std::vector<std::int64_t> started;  // guarded by mu
  std::vector<platform::FileDialogRequest> requests;
  // An empty optional stands for a cancelled dialog, so a test that names no path gets a cancel by
  // default.
  platform::FileDialogAnswer dialog_answer = std::optional<fs::path>();

  Transfer() {
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    target_templates = templates::templates_dir().value();
    target.state->app.set(page);
    target.state->engines.set_task([this](std::int64_t id, std::shared_ptr<WakeSignal> wake,
                                          std::shared_ptr<std::atomic<bool>>, std::stop_token stop) {
      {
        // The inner scope gives mu back before the wait loop. Held for longer, it would block the
        // other engines and started_ids() for as long as this engine runs.
        std::lock_guard lock(mu);
        started.push_back(id);
      }
      while (!stop.stop_requested()) wake->wait_for(std::chrono::seconds(5), stop);
    });
    platform::use_file_dialog_stand_in([this](const platform::FileDialogRequest& r) {
      requests.push_back(r);
      return dialog_answer;
    });
  }
  ~Transfer() override {
    // Comes first, while mu and started still exist, because the running tasks use both.
    target.state->engines.stop_all();
    platform::use_file_dialog_stand_in({});
    // The selected store is a member of this fixture, so the pointer to it is dropped before the
    // member goes.
    platform::use_credential_store(nullptr);
    unsetenv("XDG_DATA_HOME");
  }

  // Ann with a password, Bob with a refresh token, Carl without a stored secret; two
  // templates, one with two files and one whose file is gone from disk.
  void seed_source() {
    // store_secret takes no store argument, so the source's store has to be selected before the
    // loop saves secrets.
    platform::use_credential_store(&source_secrets);
    auto g = db::lock_db(*source.state->db);
    for (const auto& [email, auth, secret] :
         {std::tuple{"ann@example.org", "password", "pw-ann-1"}, std::tuple{"bob@example.org", "google", "1//rt-bob"},
          std::tuple{"carl@example.org", "password", ""}}) {
      const std::int64_t id = db::save_account_row(g.conn(), account(email, auth)).value();
      source_ids.push_back(id);
      // The empty string marks an account that gets no stored secret. A failing ASSERT here leaves
      // seed_source but not the test that called it.
      if (*secret != '\0') ASSERT_TRUE(platform::store_secret(id, secret));
    }
    ASSERT_TRUE(db::set_setting(g.conn(), "prefs", R"({"theme":"dark","undo":5})"));
    const fs::path files = source.dir / "templates";
    const std::int64_t welcome = db::insert_template(g.conn(), "Welcome", "Hello there", "<p>Hi</p>", 1).value();
    write_file(files / "1" / "hello.txt", "Hello\n");
    write_file(files / "1" / "logo.bin", kLogo);
    // The missing file sits between two that exist, so the import has to show that the gap closes
    // and the others keep their order: hello.txt at 0 and logo.bin at 1.
    const std::vector<templates::FileAtt> atts = {{(files / "1" / "hello.txt").string(), "hello.txt", 6},
                                                  {(files / "1" / "gone.txt").string(), "gone.txt", 3},
                                                  {(files / "1" / "logo.bin").string(), "logo.bin", 256}};
    ASSERT_TRUE(db::set_template_attachments(g.conn(), welcome, nlohmann::json(atts).dump()));
    ASSERT_TRUE(db::insert_template(g.conn(), "Zeta", "", "<p>Z</p>", 1));
  }

  // One account, its secret, a template with a file and preferences already in the target.
  void seed_target() {
    // Leaves the target's store selected when it returns. A test that seeds both sides and then
    // calls a command directly runs it with this store.
    platform::use_credential_store(&target_secrets);
    auto g = db::lock_db(*target.state->db);
    const std::int64_t id = db::save_account_row(g.conn(), account("zed@example.org")).value();
    ASSERT_TRUE(platform::store_secret(id, "pw-zed"));
    ASSERT_TRUE(db::set_setting(g.conn(), "prefs", R"({"theme":"light"})"));
    const std::int64_t t = db::insert_template(g.conn(), "Existing", "", "", 1).value();
    // The folder is named after the template's row id, the same layout the tests expect for
    // imported files.
    const fs::path file = target_templates / std::to_string(t) / "old.txt";
    write_file(file, "old");
    ASSERT_TRUE(db::set_template_attachments(
        g.conn(), t, nlohmann::json(std::vector<templates::FileAtt>{{file.string(), "old.txt", 3}}).dump()));
  }

  // Acts as the source installation: selects its secrets, lets the dialog answer with path, and
  // runs the command on its database. The answer stays in place for later dialogs until it is set
  // again.
  Result<ordered_json> export_to(const fs::path& path, bool include, const std::string& passphrase) {
    platform::use_credential_store(&source_secrets);
    dialog_answer = std::optional<fs::path>(path);
    return commands::export_settings(*source.state->db, include, passphrase);
  }
  // Acts as the target installation. Its store stays selected afterwards, so a following
  // load_secret reads what this import stored.
  Result<ordered_json> import_from(const fs::path& path, const std::string& passphrase) {
    platform::use_credential_store(&target_secrets);
    dialog_answer = std::optional<fs::path>(path);
    return commands::import_settings(target.db(), target.state->engines, target.state->app, passphrase);
  }

  // Everything an import may change: the target's rows, its template files and its secrets.
  std::string target_snapshot() {
    std::string s;
    {
      auto g = db::lock_db(*target.state->db);
      // Ordering by the first column keeps the text independent of the order in which the database
      // happens to return rows.
      for (const char* table : {"accounts", "settings", "templates"})
        s += db::testing::query_rows(g.conn(), std::string("SELECT * FROM ") + table + " ORDER BY 1") + "\n--\n";
    }
    std::error_code ec;
    // Folders are listed too, with a slash, so an empty template folder left behind by a failed
    // import changes the snapshot.
    for (const auto& e : fs::recursive_directory_iterator(home.path(), ec))
      s += e.path().string() + (e.is_regular_file() ? "=" + read_file(e.path()) : "/") + "\n";
    for (const auto& [key, secret] : target_secrets.entries()) s += key.first + "/" + key.second + "=" + secret + "\n";
    return s;
  }
  // Returns a copy made under the lock, since engine threads may still be appending while the
  // caller compares.
  std::vector<std::int64_t> started_ids() {
    std::lock_guard lock(mu);
    return started;
  }
};

TEST_F(Transfer, ExportThenImportGivesBackTheSameSetupWithItsSecrets) {
  seed_source();
  const fs::path file = source.dir / "out" / "exported.mcfg";
  // The export does not create missing folders; a path in one that does not exist is an error.
  fs::create_directories(file.parent_path());
  auto name = export_to(file, true, kPassphrase);
  ASSERT_TRUE(name) << error_text(name.error());
  EXPECT_EQ(*name, "exported.mcfg");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, platform::FileDialogRequest::Kind::kSave);
  EXPECT_EQ(requests[0].suggested_name, "mail-settings.mcfg");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "Mail settings");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"mcfg"});

  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file may hold sealed secrets";
  const std::string bytes = read_file(file);
  for (const char* secret : {"pw-ann-1", "1//rt-bob", kPassphrase.c_str()})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " is in the file in the clear";
  auto parsed = parse_settings_file(bytes);
  ASSERT_TRUE(parsed);
  // Row ids belong to the source's database, so the parsed accounts carry 0 and the target assigns
  // its own.
  for (const db::Account& a : parsed->accounts) EXPECT_EQ(a.id, 0);

  auto answer = import_from(file, kPassphrase);
  ASSERT_TRUE(answer) << error_text(answer.error());
  // Carl counts as added although he has no secret to bring along.
  EXPECT_EQ(answer->dump(), R"({"added":3,"skipped":0,"templates":2})");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].kind, platform::FileDialogRequest::Kind::kOpen);
  ASSERT_EQ(requests[1].filters.size(), 1u);
  EXPECT_EQ(requests[1].filters[0].name, "Mail settings");
  // Opening offers json as well, while the save dialog above offers just mcfg.
  EXPECT_EQ(requests[1].filters[0].extensions, (std::vector<std::string>{"mcfg", "json"}));

  std::vector<db::Account> before, after;
  {
    auto g = db::lock_db(*source.state->db);
    before = db::list_accounts(g.conn()).value();
  }
  {
    auto g = db::lock_db(*target.state->db);
    after = db::list_accounts(g.conn()).value();
    // The target had no preferences, so the file's are taken over; with some present they would
    // have been kept.
    EXPECT_EQ(db::get_setting(g.conn(), "prefs"), R"({"theme":"dark","undo":5})");
    const auto tpls = db::load_templates(g.conn()).value();
    ASSERT_EQ(tpls.size(), 2u);
    EXPECT_EQ(tpls[0].name, "Welcome");
    EXPECT_EQ(tpls[0].subject, "Hello there");
    EXPECT_EQ(tpls[0].body_html, "<p>Hi</p>");
    const auto atts = templates::file_atts_from_json_text(tpls[0].attachments);
    ASSERT_EQ(atts.size(), 2u) << "the file gone from disk is left out";
    // Attachment paths are rewritten to the target's own folder and its new template id, as the
    // source's paths mean nothing there.
    const fs::path folder = target_templates / std::to_string(tpls[0].id);
    EXPECT_EQ(atts[0], (templates::FileAtt{(folder / "hello.txt").string(), "hello.txt", 6}));
    EXPECT_EQ(atts[1], (templates::FileAtt{(folder / "logo.bin").string(), "logo.bin", 256}));
    EXPECT_EQ(read_file(atts[0].path), "Hello\n");
    EXPECT_EQ(read_file(atts[1].path), kLogo);
    EXPECT_EQ(tpls[1].name, "Zeta");
    EXPECT_EQ(tpls[1].attachments, "[]");
  }
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < after.size(); ++i) {
    ids.push_back(after[i].id);
    db::Account a = after[i], b = before[i];
    // Ids may differ between two databases and are cleared; the remaining fields have to match,
    // account by account, in list order.
    a.id = b.id = 0;
    EXPECT_EQ(a, b) << b.email;
  }
  // Secrets are looked up under the target's new ids, in the store that import_from selected. The
  // three ids are Ann, Bob and Carl in the order they were seeded.
  EXPECT_EQ(platform::load_secret(ids[0]), "pw-ann-1");
  EXPECT_EQ(platform::load_secret(ids[1]), "1//rt-bob");
  EXPECT_EQ(platform::load_secret(ids[2]), std::nullopt);
  // The ids are recorded on the engines' own threads, so a single check right after the command
  // could come too early.
  EXPECT_TRUE(testing::wait_until([&] { return started_ids().size() == 3; }));
  auto started_sorted = started_ids();  // the engine threads run in any order
  std::sort(started_sorted.begin(), started_sorted.end());
  // ids is in list order, so this also relies on a fresh target listing its accounts by rising id.
  EXPECT_EQ(started_sorted, ids);
  // One event covers the whole import, not one for each account or template.
  EXPECT_EQ(page->names(), std::vector<std::string>{"mail-changed"});
}

TEST_F(Transfer, WithoutAPassphraseNoSecretIsInTheFile) {
  seed_source();
  const fs::path file = source.dir / "plain.mcfg";
  ASSERT_TRUE(export_to(file, false, ""));
  const std::string bytes = read_file(file);
  // Looks for the key itself: without secrets the section is absent, not written with empty
  // content.
  EXPECT_EQ(bytes.find("\"credentials\""), std::string::npos);
  for (const char* secret : {"pw-ann-1", "1//rt-bob"}) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;

  // A passphrase given for a file without credentials is no error either.
  auto answer = import_from(file, "some passphrase");
  ASSERT_TRUE(answer) << error_text(answer.error());
  EXPECT_EQ(answer->dump(), R"({"added":3,"skipped":0,"templates":2})");
  EXPECT_TRUE(target_secrets.entries().empty());
}

TEST_F(Transfer, AnEmptyPassphraseImportsTheAccountsWithoutTheirSecrets) {
  seed_source();
  const fs::path file = source.dir / "sealed.mcfg";
  ASSERT_TRUE(export_to(file, true, kPassphrase));
  // The file does have sealed credentials. An empty passphrase means leaving them aside, so this
  // is no wrong passphrase error.
  auto answer = import_from(file, "");
  ASSERT_TRUE(answer) << error_text(answer.error());
  EXPECT_EQ((*answer)["added"], 3);
  EXPECT_TRUE(target_secrets.entries().empty());
}

TEST_F(Transfer, ThePassphraseRuleCountsCharactersNotBytes) {
  seed_source();
  const fs::path file = source.dir / "rule.mcfg";
  // Counting bytes would accept this one, since 9 is at least 8. The accepted one below has one
  // more letter.
  auto short_one = export_to(file, true, "pässwör");  // 7 characters, 9 bytes
  ASSERT_FALSE(short_one);
  EXPECT_EQ(error_text(short_one.error()), "Use a passphrase of at least 8 characters");
  EXPECT_TRUE(requests.empty()) << "no dialog is shown";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(export_to(file, true, "pässwörd"));  // 8 characters
  EXPECT_TRUE(export_to(file, false, "short"));    // not looked at without secrets
}

TEST_F(Transfer, CancellingADialogAnswersNullAndChangesNothing) {
  seed_source();
  seed_target();
  dialog_answer = std::optional<fs::path>();
  const auto entries = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(source.dir.path())) out.push_back(e.path());
    return out;
  };
  const auto before = entries();
  // Calls the command directly, because export_to would replace the empty dialog answer with a
  // path.
  auto exported = commands::export_settings(*source.state->db, true, kPassphrase);
  ASSERT_TRUE(exported);
  // A cancel is a success that holds JSON null, which tells it apart from a failed export.
  EXPECT_EQ(*exported, nullptr);
  EXPECT_EQ(entries(), before) << "no file was written";
  const std::string snapshot = target_snapshot();
  auto imported = commands::import_settings(target.db(), target.state->engines, target.state->app, kPassphrase);
  ASSERT_TRUE(imported);
  EXPECT_EQ(*imported, nullptr);
  EXPECT_EQ(target_snapshot(), snapshot);
  EXPECT_TRUE(page->names().empty());
}

// The write goes to a new file that is renamed over the chosen one, so a write that fails
// half-way leaves the file the user had, and no partial file beside it.
TEST_F(Transfer, AFailedWriteLeavesTheOldFileAndNoPartialOne) {
  seed_source();
  const fs::path folder = source.dir / "out";
  const fs::path file = folder / "mail-settings.mcfg";
  write_file(file, "the file from before");
  // The default action of SIGXFSZ ends the process. Ignored, the write past the limit fails with
  // EFBIG instead, which is the text expected below.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowers just the soft limit. The hard one stays, since an unprivileged process could not raise
  // it again.
  small.rlim_cur = 100;  // bytes; the file is larger
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = export_to(file, true, kPassphrase);
  // The limit holds for the whole process, so it is restored before the first assertion that could
  // leave the test early.
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "File too large");
  EXPECT_EQ(read_file(file), "the file from before");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The old file is the single entry, so the partly written new one was removed.
  EXPECT_EQ(names, std::vector<std::string>{"mail-settings.mcfg"});

  // A folder that does not exist fails before anything is written.
  auto missing = export_to(source.dir / "no-such-folder" / "x.mcfg", false, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "No such file or directory");
}

// A file the import refuses gives the format's text, changes nothing stored (rows, template
// files, credentials), starts no engine and sends no event.
TEST_F(Transfer, BadFilesChangeNothing) {
  seed_source();
  seed_target();
  const fs::path good = source.dir / "good.mcfg";
  ASSERT_TRUE(export_to(good, true, kPassphrase));
  const std::string bytes = read_file(good);
  // Taken after seeding, so the rows, template file and secret already in the target have to
  // survive each refusal below.
  const std::string snapshot = target_snapshot();

  // The ASSERT inside leaves just this lambda, so the remaining cases still run; what names the
  // failing case in the output.
  const auto expect_refused = [&](const fs::path& path, const std::string& passphrase, const std::string& text,
                                  const std::string& what) {
    auto r = import_from(path, passphrase);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(error_text(r.error()), text) << what;
    EXPECT_EQ(target_snapshot(), snapshot) << what;
  };

  // Differs from the right passphrase in the case of one letter.
  expect_refused(good, "Correct horse", "Wrong passphrase", "wrong passphrase");

  const fs::path bad = source.dir / "bad.mcfg";
  // Two texts are expected. Bytes that are not UTF-8 are reported as such: 0x89 cannot start a
  // character, and a final 0xC3 lacks its second byte. A byte order mark is valid UTF-8 and so
  // gets the format's text. The PNG start is given its length of 16 because a NUL inside would
  // otherwise end the string after 8 bytes.
  const struct {
    const char* name;
    std::string content;
    const char* text;
  } files[] = {
      {"empty", "", "This is not a settings file"},
      {"truncated_at_the_start", bytes.substr(0, 1), "This is not a settings file"},
      {"truncated_in_the_middle", bytes.substr(0, bytes.size() / 2), "This is not a settings file"},
      {"truncated_at_the_end", bytes.substr(0, bytes.size() - 1), "This is not a settings file"},
      {"byte_order_mark", "\xEF\xBB\xBF" + bytes, "This is not a settings file"},
      {"another_programs_json", R"({"format":"other-app","version":2,"accounts":[],"prefs":{}})",
       "This is not a settings file"},
      {"another_programs_file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "stream did not contain valid UTF-8"},
      {"text", "hello\n", "This is not a settings file"},
      {"invalid_utf8_at_the_end", bytes + "\xC3", "stream did not contain valid UTF-8"},
  };
  for (const auto& f : files) {
    write_file(bad, f.content);
    expect_refused(bad, kPassphrase, f.text, f.name);
  }
  // Every character of the sealed values changed to another base64 character in turn.
  int tried = 0;
  // The searches below start from here, so a key of the same name earlier in the file is not
  // picked.
  const std::size_t sealed_at = bytes.find("\"credentials\"");
  for (const char* key : {"\"salt\": \"", "\"nonce\": \"", "\"data\": \""}) {
    // Points at the first character of the value, just past its opening quote. Base64 contains no
    // quote, so the next one ends the value.
    const std::size_t start = bytes.find(key, sealed_at) + std::string_view(key).size();
    const std::size_t end = bytes.find('"', start);
    for (std::size_t i = start; i < end; ++i) {
      if (bytes[i] == '=') continue;
      std::string altered = bytes;
      // Replacing A with B and anything else with A guarantees that the text differs from the
      // original at exactly this position.
      altered[i] = bytes[i] == 'A' ? 'B' : 'A';
      write_file(bad, altered);
      auto r = import_from(bad, kPassphrase);
      ASSERT_FALSE(r) << key << " position " << i - start;
      const std::string text = error_text(r.error());
      // Which text appears depends on the position. Turning a last A (0) before the padding into B
      // (1) sets bits that belong to no byte, which a strict decoder rejects; a value that still
      // decodes fails to open and reads as a wrong passphrase.
      EXPECT_TRUE(text == "Wrong passphrase" || text == "invalid base64")
          << key << " position " << i - start << ": " << text;
      EXPECT_EQ(target_snapshot(), snapshot) << key << " position " << i - start;
      ++tried;
    }
  }
  // Guards against a search that found nothing and loops that therefore tested nothing.
  EXPECT_GT(tried, 100);

  // A sparse file of 1 GiB is refused after its first block, without reading it into memory.
  const fs::path huge = source.dir / "huge.mcfg";
  { std::ofstream create(huge); }
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  expect_refused(huge, kPassphrase, "This is not a settings file", "sparse 1 GiB file");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is the highest use so far, in KiB on Linux, so the bound is 100 MiB, about a tenth
  // of the file's size.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KiB of peak memory grew";

  // Covers all the refused imports above at once, as neither list is cleared in between.
  EXPECT_TRUE(started_ids().empty());
  EXPECT_TRUE(page->names().empty());
}

// The store's part of an import is one transaction: a failure after some accounts and
// templates were written takes all of them back, with the template folders made so far.
TEST_F(Transfer, AFailureHalfWayStoresNothingAndStartsNothing) {
  seed_target();
  const std::string snapshot = target_snapshot();
  SettingsFile file;
  file.accounts = {account("new1@example.org"), account("new2@example.org")};
  file.prefs = {{"theme", "other"}};
  file.credentials = seal_credentials(kPassphrase, {{"new1@example.org", "pw-new-1"}}).value();
  // The order matters: First is valid and has a file, so its folder can be made before the blank
  // second name is refused.
  file.templates = {{"First", "", "", {{"a.txt", "QQ=="}}}, {"   ", "", "", {}}};
  const fs::path path = source.dir / "half.mcfg";
  write_file(path, write_settings_file(file));

  auto r = import_from(path, kPassphrase);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Give the template a name");
  EXPECT_EQ(target_snapshot(), snapshot);

  // A template folder that cannot be made fails the same way.
  file.templates = {{"First", "", "", {{"a.txt", "QQ=="}}}};
  write_file(path, write_settings_file(file));
  // The existing template has id 1 and the rollback above gave 2 back, so the next one needs this
  // very path as its folder.
  const fs::path blocked = target_templates / "2";  // the next template's folder
  write_file(blocked, "a file where the folder goes");
  // The blocking file lies in the folder that the snapshot covers, so the first snapshot no longer
  // fits until it is removed.
  const std::string blocked_snapshot = target_snapshot();
  auto r2 = import_from(path, kPassphrase);
  ASSERT_FALSE(r2);
  EXPECT_EQ(target_snapshot(), blocked_snapshot);

  // A secret that no credential store could hold is bad input, refused before anything.
  fs::remove(blocked);
  // Each s takes two bytes in UTF-16, so 1281 of them make 2562, just over the limit of 2560; 1280
  // would fit.
  file.credentials = seal_credentials(kPassphrase, {{"new1@example.org", std::string(1281, 's')}}).value();
  write_file(path, write_settings_file(file));
  auto r3 = import_from(path, kPassphrase);
  ASSERT_FALSE(r3);
  EXPECT_EQ(error_text(r3.error()),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(target_snapshot(), snapshot);

  EXPECT_TRUE(started_ids().empty());
  EXPECT_TRUE(page->names().empty());
}

// Secrets are stored only after the store committed; when the credential store then fails,
// the accounts stay, their engines start and the page reloads, and the command reports it.
TEST_F(Transfer, ACredentialStoreFailureAfterTheCommitKeepsTheAccountsAndSaysSo) {
  seed_source();
  const fs::path file = source.dir / "sealed.mcfg";
  ASSERT_TRUE(export_to(file, true, kPassphrase));
  // Affects just the target's store, and just writes, so the file exported above holds its sealed
  // secrets.
  target_secrets.fail_writes = true;
  auto r = import_from(file, kPassphrase);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Platform secure storage failure: writes fail in this test store");
  // Unlike the refusals in the other tests, an error here does not mean that nothing changed.
  EXPECT_EQ(target.value("SELECT count(*) FROM accounts"), "3");
  EXPECT_TRUE(testing::wait_until([&] { return started_ids().size() == 3; }));
  EXPECT_EQ(page->names(), std::vector<std::string>{"mail-changed"});
}

TEST_F(Transfer, AddsOnlyWhatIsNotThereAndReportsIt) {
  seed_target();
  SettingsFile file;
  db::Account late = account("late@example.org");
  late.sort = -5;  // ignored: imported accounts follow the existing ones
  // ZED matches the stored zed regardless of case and is skipped. The two twins are both added,
  // since accounts are compared with those stored before the import and not with each other.
  file.accounts = {account("ZED@example.org"), account("twin@example.org"), account("twin@example.org"), late};
  file.prefs = {{"theme", "dark"}};
  // Names match without outer spaces and regardless of case, so the first is skipped for Existing
  // and FILES for the Files just added. QQ== is A, QUI= is AB and QUJD is ABC, which gives the
  // sizes 1, 2 and 3 below; QQ lacks its padding.
  file.templates = {
      {" existing ", "", "", {}},
      {"Files", "S", "B", {{"a.txt", "QQ=="}, {"a.txt", "QUI="}, {"bad.txt", "QQ"}, {"../up.txt", "QUJD"}}},
      {"FILES", "", "", {}}};
  const fs::path path = source.dir / "rules.mcfg";
  write_file(path, write_settings_file(file));

  auto first = import_from(path, "");
  ASSERT_TRUE(first) << error_text(first.error());
  EXPECT_EQ(first->dump(), R"({"added":3,"skipped":1,"templates":1})");
  EXPECT_EQ(
      target.value("SELECT group_concat(email || ':' || sort, ' ') FROM (SELECT * FROM accounts ORDER BY sort, id)"),
      "zed@example.org:1 twin@example.org:2 twin@example.org:3 late@example.org:4");
  // Stored preferences win as a whole; the file's dark theme is not merged in.
  EXPECT_EQ(target.value("SELECT value FROM settings WHERE key='prefs'"), R"({"theme":"light"})");
  const std::string id = target.value("SELECT id FROM templates WHERE name='Files'");
  const auto atts =
      templates::file_atts_from_json_text(target.value("SELECT attachments FROM templates WHERE name='Files'"));
  const fs::path folder = target_templates / id;
  ASSERT_EQ(atts.size(), 3u) << "the file whose data is not base64 is left out";
  EXPECT_EQ(atts[0], (templates::FileAtt{(folder / "a.txt").string(), "a.txt", 1}));
  // The second a.txt gets a number instead of overwriting the first, and a slash in a name becomes
  // an underscore.
  EXPECT_EQ(atts[1], (templates::FileAtt{(folder / "a (2).txt").string(), "a (2).txt", 2}));
  EXPECT_EQ(atts[2], (templates::FileAtt{(folder / ".._up.txt").string(), ".._up.txt", 3}));
  EXPECT_EQ(read_file(folder / ".._up.txt"), "ABC");
  EXPECT_EQ(page->names(), std::vector<std::string>{"mail-changed"});

  // The same file again adds nothing and still tells the page to reload.
  auto second = import_from(path, "");
  ASSERT_TRUE(second) << error_text(second.error());
  // Now both twins are found in the store, so all four accounts of the file count as skipped.
  EXPECT_EQ(second->dump(), R"({"added":0,"skipped":4,"templates":0})");
  EXPECT_EQ(page->names(), (std::vector<std::string>{"mail-changed", "mail-changed"}));
}

TEST_F(Transfer, PreferencesAreStoredWhenNoneAre) {
  SettingsFile file;
  file.prefs = {{"theme", "dark"}, {"undo", 10}};
  const fs::path path = source.dir / "prefs.mcfg";
  write_file(path, write_settings_file(file));
  ASSERT_TRUE(import_from(path, ""));
  // The keys keep the file's order, and a file without accounts or templates is accepted.
  EXPECT_EQ(target.value("SELECT value FROM settings WHERE key='prefs'"), R"({"theme":"dark","undo":10})");
}

}  // namespace
}  // namespace tovrel::exporting
