// The credential store against a real Secret Service: a gnome-keyring daemon with a fresh
// keyring on a session bus of the test's own (tests/harness/keyring-session). Every test uses
// user names of its own, so the tests share the keyring without seeing each other's items.
//
// Two groups need another setting and run as CTest entries of their own:
//   LockedKeyring.*    locks the keyring, which no test can unlock again without a prompt;
//   NoSecretService.*  runs where no Secret Service can be reached (TOVREL_TEST_NO_SECRET_SERVICE
//                      set), and skips itself elsewhere.
#include "platform/credentials.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/migrations.h"
#include "harness/child_process.h"
#include "harness/temp_dir.h"
#include "platform/secrets.h"

namespace tovrel::platform {
namespace {

using testing::ChildProcess;
using testing::read_file;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr const char* kLimitText = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

// Counts pieces, not bytes: a piece may be a character of several UTF-8 bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What a command prints, run to its end.
std::string output_of(std::vector<std::string> argv) {
  // Declared before the child so that it outlives it: the output file lies in this folder and is
  // read after the wait.
  TempDir dir;
  ChildProcess child(std::move(argv), {}, dir / "out.txt");
  auto code = child.wait(20s);
  // Any end other than exit code 0 adds a marker to the text, so a failed expectation that prints
  // the output also shows that the command failed.
  return read_file(dir / "out.txt") + (code == 0 ? "" : "\n(command failed)");
}

TEST(SecretServiceStore, StoresReadsBackAndReplaces) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
  } cases[] = {
      {"ascii", "hunter2", "correct horse battery staple"},
      {"accents_and_symbols", "pässwörd ✓ ¿qué?", "ünïcödé"},
      {"outside_the_bmp", "😀 key 𝄞", "🎉"},
      {"oauth_token_shape", "1//0gLk-9_abcDEF.ghi+jkl/mno=", "1//0hMn-8_xyz"},
      {"empty", "", "now set"},
      {"spaces_and_newline", "  leading and trailing \n", "tab\there"},
  };
  CredentialStore& store = credential_store();
  for (const Case& c : cases) {
    // One user name per case, so a value left by one case cannot satisfy another.
    const std::string user = std::string("replace-") + c.name;
    ASSERT_TRUE(store.set(kService, user, c.first)) << c.name;
    auto got = store.get(kService, user);
    ASSERT_TRUE(got) << c.name << ": " << error_text(got.error());
    // For the empty case this tells a stored empty string from no secret at all: the optional must
    // hold a value.
    EXPECT_EQ(*got, std::optional<std::string>(c.first)) << c.name;

    // The second write goes to the same service and user, and the read after it must give the new
    // text, whether longer or shorter than the first.
    ASSERT_TRUE(store.set(kService, user, c.second)) << c.name;
    got = store.get(kService, user);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, std::optional<std::string>(c.second)) << c.name;
    // The other service's entry of the same user is a different credential.
    EXPECT_EQ(store.get(kOldService, user).value_or("read failed"), std::nullopt) << c.name;

    // The call's outcome is not looked at here; the read below is what shows that the entry is
    // gone.
    store.remove(kService, user);
    got = store.get(kService, user);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, std::nullopt) << c.name;
  }
}

TEST(SecretServiceStore, AMissingEntryIsNoneAndRemovingItIsNoError) {
  CredentialStore& store = credential_store();
  auto got = store.get(kService, "never-stored");
  // A missing entry is a successful read with nothing in it. An error is kept for a store that
  // could not answer.
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(*got, std::nullopt);
  store.remove(kService, "never-stored");
  store.remove(kOldService, "never-stored");
  EXPECT_EQ(get_secret_entry(kService, "never-stored"), std::nullopt);
}

TEST(SecretServiceStore, AnItemCarriesTheTargetNameAndLivesInTheDefaultCollection) {
  ASSERT_TRUE(credential_store().set(kService, "account-9077", "s3cret"));
  // Looks the item up with a separate client, by the two attributes service and user, so that the
  // stored form is checked and not just our own reading of it. The label is the user, a dot and
  // the service.
  const std::string listed =
      output_of({"/usr/bin/secret-tool", "search", "--all", "service", "tovrel", "user", "account-9077"});
  EXPECT_NE(listed.find("label = account-9077.tovrel\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("secret = s3cret\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("schema = com.tovrel.Credential\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("attribute.service = tovrel\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("attribute.user = account-9077\n"), std::string::npos) << listed;

  // Asks the collection behind the default alias directly. The object path in the answer names the
  // real collection, which in this test keyring is login.
  const std::string in_default =
      output_of({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                 "/org/freedesktop/secrets/aliases/default", "--method",
                 "org.freedesktop.Secret.Collection.SearchItems", "{'user': 'account-9077', 'service': 'tovrel'}"});
  EXPECT_NE(in_default.find("'/org/freedesktop/secrets/collection/login/"), std::string::npos) << in_default;
  credential_store().remove(kService, "account-9077");
}

// The limit counts UTF-16 code units, not bytes of UTF-8 and not characters.
struct LimitCase {
  const char* name;
  std::string secret;
  bool fits;
};
// The limit of 2560 bytes of UTF-16 is 1280 units of two bytes. A character outside the BMP takes
// two units: 639 * 2 + 2 = 1280 fits, 640 * 2 + 1 = 1281 does not. The check mark case has 3840
// bytes of UTF-8 and still fits, which rules out counting bytes. The last case has only 1280
// characters but 1279 + 2 = 1281 units, which rules out counting characters.
const LimitCase kLimitCases[] = {
    {"units_1280_ascii", repeat("a", 1280), true},
    {"units_1281_ascii", repeat("a", 1281), false},
    {"units_1280_two_byte_utf8", repeat("é", 1280), true},  // 2,560 bytes of UTF-8 fit
    {"units_1280_three_byte_utf8", repeat("✓", 1280), true},
    {"units_1280_with_pairs", repeat("😀", 639) + "ab", true},  // 639 surrogate pairs + 2
    {"units_1281_with_pairs", repeat("😀", 640) + "a", false},
    {"units_1281_one_pair_at_the_end", repeat("a", 1279) + "😀", false},
};

TEST(SecretLimit, TheSecretServiceAndTheMemoryStoreKeepTheSameLimit) {
  MemoryCredentialStore memory;
  struct Store {
    const char* name;
    // Borrowed: both stores outlive the array.
    CredentialStore* store;
  } stores[] = {{"secret_service", &credential_store()}, {"memory", &memory}};
  for (const Store& s : stores) {
    for (const LimitCase& c : kLimitCases) {
      const std::string user = std::string("limit-") + c.name;
      auto stored = s.store->set(kService, user, c.secret);
      // Read back whether or not the write succeeded, because a refused secret must leave no entry
      // behind.
      auto got = s.store->get(kService, user);
      ASSERT_TRUE(got) << s.name << " " << c.name;
      if (c.fits) {
        // The streamed part runs only when the check fails, so error() is not asked of a
        // successful result.
        EXPECT_TRUE(stored) << s.name << " " << c.name << ": " << error_text(stored.error());
        EXPECT_EQ(*got, std::optional<std::string>(c.secret)) << s.name << " " << c.name;
      } else {
        ASSERT_FALSE(stored) << s.name << " " << c.name;
        EXPECT_EQ(error_text(stored.error()), kLimitText) << s.name << " " << c.name;
        EXPECT_EQ(*got, std::nullopt) << s.name << " " << c.name;
      }
      // The two stores use the same user names, and a clean entry lets the refused cases expect
      // none if the test is repeated on the same keyring.
      s.store->remove(kService, user);
    }
  }
}

TEST(SecretLimit, AnOversizedSecretLeavesTheStoredOneInPlace) {
  ASSERT_TRUE(store_secret(9078, "the old one"));
  // One unit over the limit. The refusal has to come before the old entry is replaced or removed,
  // or the account would lose its working secret.
  auto refused = store_secret(9078, repeat("b", 1281));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), kLimitText);
  EXPECT_EQ(load_secret(9078), "the old one");
  // store_secret and load_secret take the bare number, while this call takes the full user name
  // made from it.
  delete_secret_entry(kService, "account-9078");
}

TEST(SecretServiceStore, TextThatIsNotUtf8IsRefused) {
  // Three ways to be invalid: bytes that never occur in UTF-8, a two-byte sequence cut off after
  // its first byte, and the encoded surrogate U+D800.
  for (std::string bad : {std::string("\xff\xfe"), std::string("ab\xc3"), std::string("\xed\xa0\x80")}) {
    auto stored = credential_store().set(kService, "not-utf8", bad);
    ASSERT_FALSE(stored);
    EXPECT_EQ(error_text(stored.error()).rfind("Platform secure storage failure: ", 0), 0u)
        << error_text(stored.error());
  }
  // A failed read turns into a text that differs from none, so an error cannot pass for a missing
  // entry.
  EXPECT_EQ(credential_store().get(kService, "not-utf8").value_or("read failed"), std::nullopt);
}

// load_secret reads "tovrel" first and moves a secret found only under "mailclient".
TEST(LoadSecret, FallsBackToTheOldServiceAndMovesTheSecret) {
  // Only a secret found solely under the old service moves: afterwards the current one holds it
  // and the old entry is gone. Where both exist, the current one wins and the stale old entry is
  // left alone.
  struct Case {
    const char* name;
    std::int64_t id;
    std::optional<std::string> current;  // stored under "tovrel" before
    std::optional<std::string> old;      // stored under "mailclient" before
    std::optional<std::string> want;
    std::optional<std::string> current_after;
    std::optional<std::string> old_after;
  } cases[] = {
      {"only_old", 9001, std::nullopt, "from before", "from before", "from before", std::nullopt},
      {"both", 9002, "current", "stale", "current", "current", "stale"},
      {"only_current", 9003, "current", std::nullopt, "current", "current", std::nullopt},
      {"neither", 9004, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  CredentialStore& store = credential_store();
  for (const Case& c : cases) {
    const std::string user = account_user(c.id);
    if (c.current) ASSERT_TRUE(store.set(kService, user, *c.current)) << c.name;
    if (c.old) ASSERT_TRUE(store.set(kOldService, user, *c.old)) << c.name;

    // This read is also the step that moves the secret, so the two checks of the stores have to
    // come after it.
    EXPECT_EQ(load_secret(c.id), c.want) << c.name;
    EXPECT_EQ(store.get(kService, user).value_or("read failed"), c.current_after) << c.name;
    EXPECT_EQ(store.get(kOldService, user).value_or("read failed"), c.old_after) << c.name;
    // A second read finds the moved secret where it now is.
    EXPECT_EQ(load_secret(c.id), c.want) << c.name;

    store.remove(kService, user);
    store.remove(kOldService, user);
  }
}

// --forget-secrets of the real program, started without any display.
class ForgetMode : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, so entries of a broken run do not stay in the shared
  // keyring.
  void TearDown() override { remove_stored(); }

  void remove_stored() {
    for (std::int64_t n : stored_) {
      credential_store().remove(kService, account_user(n));
      credential_store().remove(kOldService, account_user(n));
    }
    // Emptied so that the next case, or TearDown after the last one, starts without the old
    // numbers.
    stored_.clear();
  }

  void store_both(std::int64_t n) {
    // Noted before the writes, so cleaning up also covers an account for which only one of them
    // succeeded.
    stored_.insert(n);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(credential_store().set(kService, account_user(n), "new-" + std::to_string(n)));
    ASSERT_TRUE(credential_store().set(kOldService, account_user(n), "old-" + std::to_string(n)));
  }

  // True only when the read succeeded and found an entry.
  bool present(std::string_view service, std::int64_t n) {
    auto got = credential_store().get(service, account_user(n));
    return got && got->has_value();
  }

  std::set<std::int64_t> stored_;
};

TEST_F(ForgetMode, RemovesEveryAccountUpToTheHighestIdPlusFifty) {
  // The bound is the highest account id plus 50: 120 + 50 = 170 with the database, and 0 + 50 = 50
  // without one.
  struct Case {
    const char* name;
    std::optional<std::int64_t> highest_account;  // none: no mail.db at all
    std::int64_t bound;
  } cases[] = {
      {"store_with_account_120", 120, 170},
      {"no_store", std::nullopt, 50},
  };
  for (const Case& c : cases) {
    TempDir home;
    const auto data = home / "data";
    if (c.highest_account) {
      // The database is made where the program will look for it, below the XDG_DATA_HOME passed to
      // it. The connection and the statement end with this block, before the program starts.
      std::filesystem::create_directories(data / "com.tovrel.app");
      auto conn = db::Connection::open(data / "com.tovrel.app/mail.db", db::Connection::OpenMode::kReadWriteCreate);
      ASSERT_TRUE(conn) << c.name;
      ASSERT_TRUE(db::prepare_schema(*conn)) << c.name;
      auto st = conn->prepare("INSERT INTO accounts(id, name) VALUES(?1, 'a')");
      ASSERT_TRUE(st && st->bind(1, *c.highest_account).run()) << c.name;
    }
    // With the bound at 170, accounts 1 to 60 must go and 175 must stay. With the bound at 50, 1
    // to 50 go, while 51 to 60 and 175 stay. Number 120 itself has a row but no secret.
    for (std::int64_t n = 1; n <= 60; ++n) store_both(n);
    store_both(175);

    // Both display variables are empty, so the run also shows that this mode needs no window
    // system.
    ChildProcess program({TOVREL_BINARY, "--forget-secrets"},
                         {{"HOME", home.path().string()},
                          {"XDG_DATA_HOME", data.string()},
                          {"XDG_CACHE_HOME", (home / "cache").string()},
                          {"DISPLAY", ""},
                          {"WAYLAND_DISPLAY", ""}},
                         home / "output.txt");
    EXPECT_EQ(program.wait(60s), 0) << c.name;
    EXPECT_EQ(read_file(home / "output.txt"), "") << c.name << ": the mode logs nothing";
    EXPECT_FALSE(std::filesystem::exists(data / "com.tovrel.app/tovrel.log")) << c.name;

    for (std::int64_t n : stored_) {
      // The bound itself is included in what gets removed: account 50 must be gone in the second
      // case, account 51 must remain.
      const bool kept = n > c.bound;
      EXPECT_EQ(present(kService, n), kept) << c.name << " tovrel account-" << n;
      EXPECT_EQ(present(kOldService, n), kept) << c.name << " mailclient account-" << n;
    }
    // Must follow the loop above, which walks the set that this call empties. It also takes away
    // the entries the program rightly kept.
    remove_stored();
  }
}

// Locks the default collection the way a screen lock or a logout does.
TEST(LockedKeyring, ReadingFailsInsteadOfAnsweringNoSecret) {
  // Has to be stored while the keyring is still open; the item must exist for its later absence
  // from the answer to mean something.
  ASSERT_TRUE(store_secret(9050, "before the lock"));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "");
  // The list only borrows the collection. g_list_free releases the list's own nodes, so the
  // collection needs its own unref below.
  GList* objects = g_list_append(nullptr, collection);
  // The outcome is kept and asserted only after the three objects are released, so a failed lock
  // does not leak them.
  const gboolean locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  ASSERT_TRUE(locked) << (error ? error->message : "");

  // The unlock prompt cannot open (no display): the item stays locked.
  auto got = credential_store().get(kService, account_user(9050));
  // An error and not an empty answer: a caller who took a locked keyring for a missing secret
  // could not tell the two apart.
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()), "Platform secure storage failure: the keyring that holds the secret is locked");
  auto stored = store_secret(9051, "x");
  ASSERT_FALSE(stored);
  EXPECT_EQ(error_text(stored.error()).rfind("Platform secure storage failure: ", 0), 0u) << error_text(stored.error());
  // load_secret has no way to pass on an error; here the failed read comes out as none.
  EXPECT_EQ(load_secret(9050), std::nullopt);
}

// Run with no session bus, or on a bus where nobody provides the Secret Service.
TEST(NoSecretService, WritesSayTheStoreCannotBeReachedAndReadsAnswerNone) {
  // Only whether the variable is set matters; its value is not looked at.
  if (std::getenv("TOVREL_TEST_NO_SECRET_SERVICE") == nullptr)
    GTEST_SKIP() << "needs a setting without a Secret Service";
  constexpr std::string_view kUnreachable = "Couldn't access platform secure storage: ";
  // Writing reports why it failed, while load_secret below answers none for the same cause. The
  // text after the prefix depends on how the connection failed, so it is not compared.
  auto stored = store_secret(1, "secret");
  ASSERT_FALSE(stored);
  EXPECT_EQ(error_text(stored.error()).rfind(kUnreachable, 0), 0u) << error_text(stored.error());
  auto got = credential_store().get(kService, "account-1");
  ASSERT_FALSE(got);
  EXPECT_EQ(error_text(got.error()).rfind(kUnreachable, 0), 0u) << error_text(got.error());
  EXPECT_EQ(load_secret(1), std::nullopt);
  // Still within the store's limit rules: an oversized secret is refused for its size first.
  EXPECT_EQ(error_text(store_secret(1, repeat("a", 1281)).error()), kLimitText);

  TempDir home;
  // With no store to clear, the program must still end with 0 and print nothing.
  ChildProcess program({TOVREL_BINARY, "--forget-secrets"},
                       {{"HOME", home.path().string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""}},
                       home / "output.txt");
  EXPECT_EQ(program.wait(60s), 0);
  EXPECT_EQ(read_file(home / "output.txt"), "");
}

}  // namespace
}  // namespace tovrel::platform
