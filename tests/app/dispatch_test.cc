/*
 * Sends command names with JSON argument text through invoke_dispatch and compares the text that
 * comes back, or the refusal to handle the name. Bridge supplies the app state from the test
 * harness and a shell that points at it; Reply turns the answer, from whichever thread it arrives,
 * into one string starting with "ok: " or "err: ". A table covers fixed answers and argument
 * errors, and the tests after it cover state kept between calls, calls held back during setup, and
 * the thread that answers. CommandArgs is also tested directly, without the dispatcher.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/command_args.h"
#include "engine/registry.h"
#include "harness/test_state.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using namespace std::chrono_literals;

// Collects the one answer of a call, which may come from a worker thread.
class Reply final : public platform::CommandReply {
 public:
  // The prefix keeps a success apart from an error with the same text. It also makes every stored
  // answer non-empty, so an empty answer_ can stand for "not answered yet".
  void resolve(std::string json_text) override { set("ok: " + json_text); }
  void reject(std::string error_text) override { set("err: " + error_text); }
  std::string wait() {
    std::unique_lock lock(mu_);
    // The predicate is checked before sleeping, so an answer given during invoke_dispatch returns
    // at once. After 20 s without one the result is an empty string, which fails the caller's
    // comparison instead of hanging the test run.
    cv_.wait_for(lock, 20s, [&] { return !answer_.empty(); });
    return answer_;
  }
  // Whether the answer has come, without waiting; and the thread that gave it.
  bool answered() {
    std::lock_guard lock(mu_);
    return !answer_.empty();
  }
  // Meaningful only after an answer: until then it is a default id, which equals that of no
  // running thread. Call wait() first.
  std::thread::id thread() {
    std::lock_guard lock(mu_);
    return thread_;
  }

 private:
  void set(std::string a) {
    {
      std::lock_guard lock(mu_);
      // The first answer wins; a later one changes neither the text nor the thread. Both fields
      // are set under one lock, so a reader that sees the answer also sees the thread that gave
      // it.
      if (answer_.empty()) {
        answer_ = std::move(a);
        thread_ = std::this_thread::get_id();
      }
    }
    // Notified after the lock is released, so the woken waiter can take the mutex straight away.
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::string answer_;
  std::thread::id thread_;
};

// Each test builds its own, so accounts, preferences and drafts from one test do not show up in
// another.
struct Bridge {
  testing::TestState t;
  // Reads t.state, so t has to stay declared above shell: members are initialised in declaration
  // order.
  ShellState shell{.app = t.state};

  // "ok: <json>", "err: <text>", or "not handled".
  std::string call(const std::string& command, std::string_view args) {
    // Shared ownership lets a task hold the reply beyond this function, for example when wait()
    // has given up and the answer comes late.
    auto reply = std::make_shared<Reply>();
    // False means the name is no command and no answer will follow; waiting here would cost the
    // full 20 s.
    if (!invoke_dispatch(shell, command, args, reply)) return "not handled";
    return reply->wait();
  }
};

// One row of the table. The name becomes part of the test's name, so it must be unique and use
// only letters, digits and underscores. The wanted text is a prefix of the answer, not necessarily
// all of it.
struct Case {
  const char* name;
  const char* command;
  const char* args;
  const char* want;
};

// Two forms of argument error appear. A missing key or a value of the wrong kind names the key:
// port 70000 does not fit a u16, whose largest value is 65535, so `account` is blamed. Broken JSON
// or a repeated key fails the arguments as a whole and names only the command. Rows whose text
// stops at a colon leave the rest open, such as the parser's own message or the number of bytes
// stored.
const Case kCases[] = {
    {"unknown_name", "act_now", "{}", "not handled"},
    {"case_matters", "Get_status", "{}", "not handled"},
    {"trailing_blank", "get_status ", "{}", "not handled"},
    {"ignored_keys", "get_status", R"({"any": [1, 2]})", R"(ok: {"accounts":[],"pendingOps":0,"outbox":0})"},
    {"not_an_object", "get_status", "[1, 2]", R"(ok: {"accounts":[],"pendingOps":0,"outbox":0})"},
    {"missing_key", "set_prefs", "{}",
     "err: invalid args `prefs` for command `set_prefs`: command set_prefs missing required key prefs"},
    {"text_list_of_text", "file_info", R"({"paths": "x"})",
     "err: invalid args `paths` for command `file_info`: invalid type: string \"x\", expected a sequence"},
    {"text_list_element", "file_info", R"({"paths": ["a", 3]})",
     "err: invalid args `paths` for command `file_info`: invalid type: integer `3`, expected a string"},
    {"empty_list", "file_info", R"({"paths": []})", "ok: []"},
    {"text_null", "allow_images", R"({"email": null})",
     "err: invalid args `email` for command `allow_images`: invalid type: null, expected a string"},
    {"flag_number", "set_autostart", R"({"on": 1})",
     "err: invalid args `on` for command `set_autostart`: invalid type: integer `1`, expected a boolean"},
    {"malformed_json", "set_prefs", R"({"prefs": )", "err: invalid arguments for command `set_prefs`: "},
    {"duplicate_key", "set_prefs", R"({"prefs": 1, "prefs": 2})",
     "err: invalid arguments for command `set_prefs`: duplicate field `prefs`"},
    {"task_command", "storage_info", "{}", "ok: {\"bytes\":"},
    {"web_links_only", "open_url", R"({"url": "file:///etc/passwd"})", "err: Only web links can be opened"},
    {"mailto_is_no_web_link", "open_url", R"({"url": "mailto:a@example.org"})", "err: Only web links can be opened"},
    {"account_not_an_object", "save_account", R"({"account": "x", "password": null})",
     "err: invalid args `account` for command `save_account`: invalid type: string \"x\", expected struct Account"},
    {"account_port", "save_account", R"({"account": {"imapPort": 70000}})",
     "err: invalid args `account` for command `save_account`: invalid value: integer `70000`, expected u16"},
    {"account_duplicate", "save_account", R"({"account": {"id": 0, "id": 1}})",
     "err: invalid arguments for command `save_account`: duplicate field `id`"},
    {"password_kind", "save_account", R"({"account": {}, "password": 5})",
     "err: invalid args `password` for command `save_account`: invalid type: integer `5`, expected a string"},
    {"ids_kind", "reorder_accounts", R"({"ids": [1, 2.5]})",
     "err: invalid args `ids` for command `reorder_accounts`: invalid type: floating point `2.5`, expected i64"},
    {"unknown_provider", "oauth_sign_in", R"({"provider": "Google"})", "err: Unknown sign-in provider"},
    {"leading_blank", "open_url", R"({"url": " https://example.org"})", "err: Only web links can be opened"},
    {"detect_without_a_domain", "detect_provider", R"({"email": "ann@localhost"})", "ok: null"},
    {"detect_email_kind", "detect_provider", R"({"email": 5})",
     "err: invalid args `email` for command `detect_provider`: invalid type: integer `5`, expected a string"},
    {"export_short_passphrase", "export_settings", R"({"includeCredentials": true, "passphrase": "short"})",
     "err: Use a passphrase of at least 8 characters"},
    {"export_flag_kind", "export_settings", R"({"includeCredentials": "yes", "passphrase": ""})",
     "err: invalid args `includeCredentials` for command `export_settings`: invalid type: string \"yes\", expected a "
     "boolean"},
    {"draft_field_kind", "save_draft", R"({"draft": {"id": "x"}})",
     "err: invalid args `draft` for command `save_draft`: invalid type: string \"x\", expected i64"},
    {"draft_missing", "save_draft", "{}",
     "err: invalid args `draft` for command `save_draft`: command save_draft missing required key draft"},
    {"draft_not_a_record", "send_message", R"({"draft": 5, "delay": 0})",
     "err: invalid args `draft` for command `send_message`: "},
    {"draft_attachment_size", "send_message", R"({"draft": {"attachments": [{"size": -1}]}, "delay": 0})",
     "err: invalid args `draft` for command `send_message`: invalid value: integer `-1`, expected u64"},
    {"template_not_a_record", "save_template", R"({"template": 5})",
     "err: invalid args `template` for command `save_template`: a template must be an object"},
    {"template_field_kind", "save_template", R"({"template": {"name": 7}})",
     "err: invalid args `template` for command `save_template`: `name` must be a text"},
    {"template_store_refusal_is_not_an_argument_fault", "save_template", R"({"template": {"name": "  "}})",
     "err: Give the template a name"},
    {"import_without_passphrase", "import_settings", "{}",
     "err: invalid args `passphrase` for command `import_settings`: command import_settings missing required key "
     "passphrase"},
};

// The instantiation prefix below names this suite Bridge/Dispatch. That keeps it apart from the
// plain Dispatch suite of the TEST cases further down, which do not use this fixture; googletest
// wants one fixture class per suite.
class Dispatch : public ::testing::TestWithParam<Case> {};

TEST_P(Dispatch, AnswersWithItsTexts) {
  Bridge b;
  const Case& c = GetParam();
  const std::string got = b.call(c.command, c.args);
  // Cuts the answer to the length of the wanted text. An answer shorter than that is left whole by
  // substr and simply compares unequal; the full answer is printed on failure.
  EXPECT_EQ(got.substr(0, std::string_view(c.want).size()), c.want) << got;
  // A refused call changes nothing.
  EXPECT_EQ(b.call("get_prefs", "{}"), R"(ok: {"keep":"all","stats":true,"tray":true})");
}

INSTANTIATE_TEST_SUITE_P(Bridge, Dispatch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, StoresPreferencesThroughATaskAndReadsThemOnTheMainThread) {
  Bridge b;
  // call() waits for the answer, so the write is finished before the read below starts. The read
  // then shows a merge: theme is added, tray changes from true to false, and keep and stats, which
  // were not sent, still have their defaults.
  EXPECT_EQ(b.call("set_prefs", R"({"prefs": {"theme": "dark", "tray": false}})"), "ok: null");
  EXPECT_EQ(b.call("get_prefs", "{}"), R"(ok: {"keep":"all","stats":true,"theme":"dark","tray":false})");
}

TEST(Dispatch, ManagesAccountsThroughTheBridge) {
  // Keeps the test's passwords in memory. Declared before the Bridge, so it is destroyed after it.
  platform::MemoryCredentialStore secrets;
  platform::use_credential_store(&secrets);
  Bridge b;
  EXPECT_EQ(b.call("save_account", R"({"account": {"name": "Work", "email": "a@example.org"}, "password": "pw"})"),
            "ok: 1");
  EXPECT_EQ(b.call("save_account", R"({"account": {"name": "Home", "email": "b@example.org"}, "password": null})"),
            "ok: 2");
  // The list gives the new order by id: 2 before 1 puts Home first in get_accounts, although Work
  // was saved first.
  EXPECT_EQ(b.call("reorder_accounts", R"({"ids": [2, 1]})"), "ok: null");
  const std::string list = b.call("get_accounts", "{}");
  EXPECT_TRUE(list.starts_with(R"(ok: [{"id":2,"name":"Home")")) << list;
  EXPECT_EQ(platform::load_secret(1), "pw");
  EXPECT_EQ(b.call("delete_account", R"({"id": 1})"), "ok: null");
  // Deleting the account must also remove its stored password, not just its row.
  EXPECT_FALSE(platform::load_secret(1));
  EXPECT_EQ(b.call("get_accounts", "{}").find("a@example.org"), std::string::npos);
  // The order matters: engines stop while the memory store is still in use, and the store is
  // unregistered before the local object it points to goes away.
  b.t.state->engines.stop_all();
  platform::use_credential_store(nullptr);
}

TEST(Dispatch, WithoutTheSharedStateCommandsThatNeedItFail) {
  auto reply = std::make_shared<Reply>();
  // Still true, because the command's name is known; the failure arrives through the reply. With
  // neither a state nor a waiting queue, the call is answered instead of held.
  ASSERT_TRUE(invoke_dispatch(ShellState{}, "get_prefs", "{}", reply));
  EXPECT_EQ(reply->wait(), "err: state not managed for field `st` on command `get_prefs`");
}

// While the store is opened the page's calls wait, and run once the state is in; a name that
// is no command is still refused at once.
TEST(Dispatch, CallsDuringTheSetupWaitForTheStateThenRun) {
  Bridge b;
  // The queue alone decides that calls are held: the shell already has its state here, yet the
  // calls below wait until the release.
  b.shell.waiting = std::make_shared<WaitingCalls>();
  auto notes = std::make_shared<Reply>(), storage = std::make_shared<Reply>();
  ASSERT_TRUE(invoke_dispatch(b.shell, "changelog", "{}", notes));
  ASSERT_TRUE(invoke_dispatch(b.shell, "storage_info", "{}", storage));
  EXPECT_FALSE(invoke_dispatch(b.shell, "no_such_command", "{}", std::make_shared<Reply>()));
  EXPECT_FALSE(notes->answered());
  EXPECT_FALSE(storage->answered());

  // Runs the held calls and clears the queue, so the get_status call at the end goes straight
  // through.
  release_waiting_calls(b.shell);
  EXPECT_EQ(b.shell.waiting, nullptr);
  EXPECT_TRUE(notes->answered());  // a main-thread command runs as it is released
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(notes->wait().rfind("ok: [", 0), 0u) << notes->wait();
  EXPECT_EQ(storage->wait().rfind("ok: {\"bytes\":", 0), 0u) << storage->wait();
  EXPECT_EQ(b.call("get_status", "{}"), R"(ok: {"accounts":[],"pendingOps":0,"outbox":0})");
}

TEST(Dispatch, CallsDuringAFailedSetupAreRefusedWithItsError) {
  ShellState shell;
  shell.waiting = std::make_shared<WaitingCalls>();
  auto reply = std::make_shared<Reply>();
  ASSERT_TRUE(invoke_dispatch(shell, "get_accounts", "{}", reply));
  const Error failure = Error::make("could not create the data folder /x");
  // Given an error, the release rejects each held call with that text instead of running it; this
  // shell has no state to run it on.
  release_waiting_calls(shell, &failure);
  EXPECT_EQ(reply->wait(), "err: could not create the data folder /x");
}

// A short command is answered by the time the call returns, on the calling (main) thread; any
// other runs on a worker, so a slow store or server never holds up the window.
TEST(Dispatch, ShortCommandsAnswerAtOnceOnTheCallersThreadAndTheOthersOnAWorker) {
  Bridge b;
  struct Case {
    const char* command;
    const char* args;
    bool main_thread;
  };
  const Case cases[] = {
      {"changelog", "{}", true},
      {"file_info", R"({"paths": []})", true},
      {"get_autostart", "{}", true},
      {"get_prefs", "{}", false},
      {"get_status", "{}", false},
      {"oauth_available", "{}", true},
      {"update_info", "{}", true},
      {"get_counts", "{}", false},
      {"list_templates", "{}", false},
      {"storage_info", "{}", false},
      {"suggest_contacts", R"({"q": ""})", false},
  };
  for (const Case& c : cases) {
    auto reply = std::make_shared<Reply>();
    ASSERT_TRUE(invoke_dispatch(b.shell, c.command, c.args, reply)) << c.command;
    // Checked in one direction only: a worker may already have answered by now, so an early answer
    // proves nothing about the other commands.
    if (c.main_thread) EXPECT_TRUE(reply->answered()) << c.command;
    // Must come before thread() is read, since a worker's id is recorded only with its answer.
    EXPECT_FALSE(reply->wait().empty()) << c.command;
    EXPECT_EQ(reply->thread() == std::this_thread::get_id(), c.main_thread) << c.command;
  }
}

TEST(CommandArgs, ReadsEachKindStrictly) {
  // The value of "big" is the largest u64, 2^64 - 1. It is beyond an i64, so integer() refuses it
  // while count() accepts it; "neg" is the opposite case.
  const auto object = nlohmann::json::parse(
      R"({"i": 5, "f": 5.5, "s": "5", "neg": -1, "big": 18446744073709551615, "n": null, "ints": [1, -2], "mixed": [1, "2"]})");
  const CommandArgs a("cmd", object);
  EXPECT_EQ(a.integer("i").value(), 5);
  EXPECT_EQ(error_text(a.integer("f").error()),
            "invalid args `f` for command `cmd`: invalid type: floating point `5.5`, expected i64");
  EXPECT_FALSE(a.integer("s"));
  EXPECT_EQ(error_text(a.integer("big").error()),
            "invalid args `big` for command `cmd`: invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_EQ(a.count("big").value(), 18446744073709551615ull);
  EXPECT_EQ(error_text(a.count("neg").error()),
            "invalid args `neg` for command `cmd`: invalid value: integer `-1`, expected u64");
  // For the optional readers, null and an absent key both give an empty value without an error. A
  // key that is present with an unfit value, such as -1 for a count, is still an error.
  EXPECT_FALSE(a.optional_integer("n").value().has_value());
  EXPECT_FALSE(a.optional_integer("absent").value().has_value());
  EXPECT_FALSE(a.optional_count("neg"));
  EXPECT_EQ(a.optional_text("s").value(), "5");
  EXPECT_EQ(a.integer_list("ints").value(), (std::vector<std::int64_t>{1, -2}));
  EXPECT_FALSE(a.integer_list("mixed"));
  // A null is not taken as an empty list.
  EXPECT_FALSE(a.integer_list("n"));
  EXPECT_EQ(error_text(a.flag("absent").error()),
            "invalid args `absent` for command `cmd`: command cmd missing required key absent");
  EXPECT_TRUE(a.value("n").value().is_null());
}

// The composer's draft commands through the bridge: save, read back, delete.
TEST(DraftCommands, SaveGetAndDeleteADraft) {
  Bridge b;
  b.t.exec("INSERT INTO accounts(id,name,email,drafts_folder) VALUES(1,'a','a@x','Drafts')");
  // Id 0 asks for a new draft, and the answer is the id it was given.
  EXPECT_EQ(b.call("save_draft", R"({"draft":{"id":0,"acc":1,"subject":"Hi"}})"), "ok: 1");
  const auto got = b.call("get_draft", R"({"id":1})");
  EXPECT_TRUE(got.starts_with(R"(ok: {"id":1,"acc":1,"mode":"","conv":"","to":"","cc":"","bcc":"","subject":"Hi",)"))
      << got;
  EXPECT_EQ(b.call("save_draft", R"({"draft":{"acc":"one"}})").substr(0, 5), "err: ");
  // One pending operation from the first save; the refused save above added none.
  EXPECT_EQ(b.t.value("SELECT COUNT(*) FROM ops WHERE kind='draft' AND done=0"), "1");
  EXPECT_EQ(b.call("delete_draft", R"({"id":1})"), "ok: null");
  // A draft that no longer exists is answered with null, not with an error.
  EXPECT_EQ(b.call("get_draft", R"({"id":1})"), "ok: null");
  // Counts operations of every kind: deleting the draft took its pending save away and queued
  // nothing in its place.
  EXPECT_EQ(b.t.value("SELECT COUNT(*) FROM ops"), "0");
}

}  // namespace
}  // namespace tovrel
